# Throughput against file size, the engine beside its floor, and the ratio between them.
# Usage: gnuplot -e "results='results.csv'; image='throughput.png'" bench/plot.gp
set datafile separator ","
set terminal pngcairo size 900,900 font "sans,11"
set output image
set multiplot layout 2,1

set logscale xy
set grid
set key top left
set format x "%.0b%BB"
set xlabel "file size"
set ylabel "MB/s (source bytes per second)"
set title "Throughput: engine and floor, median of the runs"
step(name, col) = strcol(4) eq name ? column(col) : NaN
plot results skip 1 using 3:(step("encode", 10)) with linespoints lw 2 pt 7 lc rgb "#1f77b4" title "encode", \
     ''      skip 1 using 3:(step("encode", 11)) with linespoints lw 1 dt 2 pt 6 lc rgb "#1f77b4" title "encode floor", \
     ''      skip 1 using 3:(step("decode", 10)) with linespoints lw 2 pt 5 lc rgb "#d62728" title "decode", \
     ''      skip 1 using 3:(step("decode", 11)) with linespoints lw 1 dt 2 pt 4 lc rgb "#d62728" title "decode floor"

unset logscale y
set yrange [0:*]
set ylabel "engine time / floor time"
set title "Ratio to the floor (goals: 1.15; 1.5 for decoding small files)"
plot results skip 1 using 3:(step("encode", 9)) with linespoints lw 2 pt 7 lc rgb "#1f77b4" title "encode", \
     ''      skip 1 using 3:(step("decode", 9)) with linespoints lw 2 pt 5 lc rgb "#d62728" title "decode", \
     1.15 with lines dt 3 lc rgb "black" title "1.15", \
     1.5 with lines dt 4 lc rgb "gray" title "1.5"
unset multiplot
