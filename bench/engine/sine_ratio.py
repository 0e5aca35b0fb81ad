"""Prints the oscillator's cost per sample beside its floor, from engine_bench's JSON."""
import json
import sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
median = {r["run_name"]: r for r in runs if r.get("aggregate_name") == "median"}
for n in (441, 44100):
    sine = median.get(f"BM_GenerateSine/{n}")
    floor = median.get(f"BM_SinFloor/{n}")
    if sine and floor:
        s, f = sine["per_sample"] * 1e9, floor["per_sample"] * 1e9
        print(f"GenerateSine {n:>5} samples: {s:6.2f} ns/sample, floor {f:6.2f} ns/sample, ratio {s / f:4.2f}")
pump = median.get("BM_PumpPass")
if pump:
    print(f"One pump pass of 882 bytes: {pump['real_time']:.0f} {pump['time_unit']}")
