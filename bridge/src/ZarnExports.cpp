/*
 * Defines once the key names of a shared entry and, with C linkage, the version values a host can
 * print.
 */
#include "Zarn/ZarnExports.h"

namespace zarn {

const std::string_view sharedDataGameDataKey = "allGamesData";
const std::string_view sharedDataTsKey = "lastUpdate";
const std::string_view sharedDataCrossDataKey = "crossGameProgress";

}  // namespace zarn

extern "C" {
const double ZarnVersionNumber = 1.0;
const unsigned char ZarnVersionString[] = "@(#)PROGRAM:Zarn  PROJECT:Zarn-1\n";
}
