# Sourced by the bench scripts. best_of RUNS SETUP COMMAND...: the shortest wall time,
# in seconds, of RUNS runs of COMMAND, each preceded by the shell text SETUP.
best_of() {
    local runs=$1 setup=$2 t min= start end
    shift 2
    for _ in $(seq "$runs"); do
        eval "$setup"
        start=$(date +%s.%N)
        "$@"
        end=$(date +%s.%N)
        t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
        if [ -z "$min" ] || awk -v a="$t" -v b="$min" 'BEGIN { exit !(a < b) }'; then min=$t; fi
    done
    echo "$min"
}
