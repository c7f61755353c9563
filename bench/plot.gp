# The engine's throughput against file size beside its base and its floor, the ratios, and the
# peers' times. Usage: gnuplot -e "dir='bench/results'" bench/plot.gp (bench/report.py writes
# the CSV files it reads).
set datafile separator ","
set datafile missing "NaN"
set terminal pngcairo size 1000,1350 font "sans,11"
set output dir."/throughput.png"
set multiplot layout 3,1
encode = dir."/plot-encode.csv"
decode = dir."/plot-decode.csv"

set logscale xy
set grid
set key top left
set xrange [2048:2**31]
set xtics ("4 KiB" 4096, "64 KiB" 65536, "1 MiB" 2**20, "16 MiB" 2**24, "64 MiB" 2**26, \
           "256 MiB" 2**28, "1 GiB" 2**30)
set xlabel "file size (trees of files up to 1 MiB, single files above)"
set ylabel "MB/s (source bytes a second)"
set title "Throughput, median of the runs"
plot encode skip 1 using 1:3 with linespoints lw 2 pt 7 lc rgb "#1f77b4" title "encode", \
     encode skip 1 using 1:4 with linespoints lw 1 pt 6 lc rgb "#9ecae1" title "encode, base", \
     encode skip 1 using 1:5 with linespoints lw 1 dt 2 pt 1 lc rgb "#1f77b4" title "encode floor", \
     decode skip 1 using 1:3 with linespoints lw 2 pt 5 lc rgb "#d62728" title "decode", \
     decode skip 1 using 1:4 with linespoints lw 1 pt 4 lc rgb "#fc9272" title "decode, base", \
     decode skip 1 using 1:5 with linespoints lw 1 dt 2 pt 1 lc rgb "#d62728" title "decode floor"

unset logscale y
set yrange [0:*]
set ylabel "time / time"
set title "pklock's time over the floor's and over the base's\n(goals: 1.05 × the floor for single files; 0.6 × the base for encoding 2,000 files of 4 KiB)"
set key top center
plot encode skip 1 using 1:6 with linespoints lw 2 pt 7 lc rgb "#1f77b4" title "encode / floor", \
     encode skip 1 using 1:7 with linespoints lw 1 dt 3 pt 6 lc rgb "#1f77b4" title "encode / base", \
     decode skip 1 using 1:6 with linespoints lw 2 pt 5 lc rgb "#d62728" title "decode / floor", \
     decode skip 1 using 1:7 with linespoints lw 1 dt 3 pt 4 lc rgb "#d62728" title "decode / base", \
     1.05 with lines dt 3 lc rgb "black" title "1.05", \
     0.6 with lines dt 4 lc rgb "gray" title "0.6"

unset logscale x
unset xrange
unset xtics
set xtics nomirror
set logscale y
set yrange [0.02:100]
set xlabel ""
set bmargin 4
set ylabel "seconds (log scale)"
set title "The peers, median seconds"
set key top left horizontal
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
peers = dir."/plot-peers.csv"
# Without the peers (run.sh --no-peers) the file holds its header only: that panel stays empty.
if (int(system("wc -l < '".peers."'")) > 1) {
  plot peers skip 1 using 2:xtic(1) title "pklock" lc rgb "#1f77b4", \
       '' skip 1 using 3 title "ccrypt -r" lc rgb "#2ca02c", \
       '' skip 1 using 4 title "gpgtar" lc rgb "#ff7f0e", \
       '' skip 1 using 5 title "7-Zip" lc rgb "#9467bd", \
       '' skip 1 using 6 title "age (tar)" lc rgb "#8c564b", \
       '' skip 1 using 7 title "floor" lc rgb "#7f7f7f"
}
unset multiplot
