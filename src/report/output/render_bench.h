// What the report says of the bench corrections, as text and in JSON.
#pragma once

#include <cstddef>
#include <string>

#include "report/computing/bench_correction.h"
#include "report/output/json_writer.h"

namespace nf::report {

// The table's part: the corrections and both planes of every measurement.
std::string bench_text(const BenchReport& report);

// The JSON member "bench" (key and object).
void bench_json(JsonWriter& w, const BenchReport& report);

// The member "device_plane" of the i-th measurement.
void device_plane_json(JsonWriter& w, const BenchReport& report, std::size_t i);

}  // namespace nf::report
