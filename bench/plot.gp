# Throughput against file size, the engine beside its floor, and the ratio between them.
# Usage: gnuplot -e "results='results.csv'; image='throughput.png'" bench/plot.gp
# The CSV holds two rows a case, encode then decode: "every 2::0" picks the encode rows and
# "every 2::1" the decode rows.
set datafile separator ","
set terminal pngcairo size 900,900 font "sans,11"
set output image
set multiplot layout 2,1

set logscale xy
set grid
set key top left
set xrange [2048:2**31]
set xtics ("4 KiB" 4096, "64 KiB" 65536, "1 MiB" 2**20, "64 MiB" 2**26, "256 MiB" 2**28, "1 GiB" 2**30)
set xlabel "file size (trees of small files up to 1 MiB, single files from 64 MiB)"
set ylabel "MB/s (source bytes per second)"
set title "Throughput: engine and floor, median of the runs"
plot results skip 1 every 2::0 using 3:10 with linespoints lw 2 pt 7 lc rgb "#1f77b4" title "encode", \
     ''      skip 1 every 2::0 using 3:11 with linespoints lw 1 dt 2 pt 6 lc rgb "#1f77b4" title "encode floor", \
     ''      skip 1 every 2::1 using 3:10 with linespoints lw 2 pt 5 lc rgb "#d62728" title "decode", \
     ''      skip 1 every 2::1 using 3:11 with linespoints lw 1 dt 2 pt 4 lc rgb "#d62728" title "decode floor"

unset logscale y
set yrange [0:*]
set ylabel "engine time / floor time"
set title "Ratio to the floor (goals: 1.15; 1.5 for decoding small files)"
plot results skip 1 every 2::0 using 3:9 with linespoints lw 2 pt 7 lc rgb "#1f77b4" title "encode", \
     ''      skip 1 every 2::1 using 3:9 with linespoints lw 2 pt 5 lc rgb "#d62728" title "decode", \
     1.15 with lines dt 3 lc rgb "black" title "1.15", \
     1.5 with lines dt 4 lc rgb "gray" title "1.5"
unset multiplot
