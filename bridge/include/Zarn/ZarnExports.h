#pragma once

// Constants that the Zarn library exports.

#include <string_view>

namespace zarn {

// The three keys of a game's entry in the app-group suite that the maker's games share.
extern const std::string_view sharedDataGameDataKey;   // "allGamesData"
extern const std::string_view sharedDataTsKey;         // "lastUpdate"
extern const std::string_view sharedDataCrossDataKey;  // "crossGameProgress"

}  // namespace zarn

extern "C" {
// The library's version number: 1.0.
extern const double ZarnVersionNumber;
// The library's version string, NUL-terminated: "@(#)PROGRAM:Zarn  PROJECT:Zarn-1\n".
extern const unsigned char ZarnVersionString[];
}
