// The plug-in's status codes by name.
#pragma once

#include <cstdint>

namespace hostkit {

// "ST_ERROR" for ST_ERROR, ...; null for a code the contract does not have.
const char* StatusName(int32_t status);

}  // namespace hostkit
