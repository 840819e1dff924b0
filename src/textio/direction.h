// The direction of a statement or a connection.
#pragma once

namespace nf {

enum class Direction { read, write };

}  // namespace nf
