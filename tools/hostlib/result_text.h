// What each result code of an import means, in words for people.
#pragma once

#include <cstdint>
#include <string>

namespace duvhost {

// "code 14: the input is too short or a record cannot be read", for example.
std::string describeResult(int32_t code);

}  // namespace duvhost
