#ifndef TOOLS_SIMGENE_MAPS_H
#define TOOLS_SIMGENE_MAPS_H

#include <string>
#include <vector>

namespace simgene {

// Reads a map of values along the gene: `count` values (L for omega per site, L - 1 for rho per
// interval), from one of
//   - a number: the same value everywhere ("0.2");
//   - ranges with values, 0-based and inclusive, with an optional bare number for everything the
//     ranges leave out ("0.2,60-89:5" or "0-59:0.2,60-89:5,90-149:0.2"; a single position "7:3");
//   - the name of a file: whitespace-separated numbers, "#" starting a comment, or a table with a
//     heading line naming a column `column` ("omega" or "rho", as in simgene's own truth table; a
//     last value NA is left out).
// Values must be finite and 0 or more. On failure returns false with the reason in `why`.
bool readMap(const std::string& text, int count, const std::string& column, std::vector<double>& values,
             std::string& why);

// Reads a list of numbers given inline (comma or blank separated) or as a file of numbers.
bool readNumbers(const std::string& text, std::vector<double>& values, std::string& why);

// Whether the text names a file that exists (the maps and lists take it as a file).
bool namesFile(const std::string& text);

}  // namespace simgene

#endif
