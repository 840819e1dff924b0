// What the table and the JSON object show of the raw stage (raw_stage.h):
// the tuner file, the ENR table, the ambient temperature and the noise
// source's reflection, then per measurement its state, Y, Gamma_s, the
// state's available gain, T_hot and the noise factor at the tuner plane.
#pragma once

#include <cstddef>
#include <string>

#include "report/computing/raw_stage.h"
#include "report/output/json_writer.h"

namespace nf::report {

// The table's part, before the bench corrections' and the fit's.
std::string raw_text(const RawReport& report);

// The JSON member "raw" (key and object).
void raw_json(JsonWriter& w, const RawReport& report);
// The member "tuner_plane" of the i-th measurement.
void tuner_plane_json(JsonWriter& w, const RawReport& report, std::size_t i);

}  // namespace nf::report
