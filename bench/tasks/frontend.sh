# The co-process loop itself: the round trip of a request beyond the loop's
# 10 ms run-loop turn, against a bare `cat` pipe round trip.
requests "$OUT/perm.txt" 1000 '["perm"]'
requests "$OUT/none.txt" 1000 '["nosuchcommand"]'
read -r none_median _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/none.txt" "$HELPER" --helper)
read -r helper_median _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/perm.txt" "$HELPER" --helper)
read -r cat_median _ _ < <("$BENCH_TOOLS/linetimer" "$OUT/perm.txt" cat)
beyond=$(echo "scale=3; $helper_median - 10" | bc)
row "co-process perm round trip beyond the 10 ms turn (median of 1000)" "$beyond" "$cat_median"
row "co-process empty command beyond the 10 ms turn (median of 1000)" "$(echo "scale=3; $none_median - 10" | bc)" "$cat_median"
