#ifndef HPDSUMMARY_CODONMAP_H
#define HPDSUMMARY_CODONMAP_H

#include <cstdio>
#include <string>
#include <vector>

namespace hpdsummary {

// The map file alnprep writes beside a cleaned alignment: one row per site of the cleaned alignment
// (the sampler's site numbering), giving the codon of the original alignment it came from. Returns
// the original 1-based codon of every site; a file that is not such a map is fatal.
std::vector<long> readCodonMap(const std::string& path);

// Prints the table with a column "Codon" after "Site": the original codon of each row's site.
// `table` is the table as printTable writes it. A table of several rows must have as many rows as
// the map has sites; a table of one row (a constant rho model) stands for the whole gene.
void printWithCodons(const std::string& table, const std::vector<long>& codons, const std::string& mapPath,
                     std::FILE* out);

}  // namespace hpdsummary

#endif
