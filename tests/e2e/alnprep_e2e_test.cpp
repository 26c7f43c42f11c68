// End-to-end runs of alnprep on small alignments written by the tests, one per format and per
// problem kind, each showing its fault: the exact report, the exit status and the files written.
// Then a cleaned alignment goes through ldpermtest and a short chain of the sampler, which must
// take it as it is.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// One row of the table in ReportsAndCleanedFiles: the files to set up, one command line, and what
// the run must print, return and leave behind. Rows are filled by position, so a new field has to
// go into each row at the same place.
struct Case {
    const char* name;
    Files files;  // written into the case's folder, which also holds a folder "adir"
    // File names are relative to the case's folder. That keeps the changing path of the temporary
    // folder out of the reports, which repeat the names as they were given.
    std::vector<std::string> args;
    // 0 when the input is ready as it stands or a cleaned copy was written, 13 when the run
    // refuses. The same input can give both: the alignment with CAK, AAR and ?CC ends with 13 when
    // no --out is given and with 0 when it is.
    int status;
    // The ERROR line belongs here too, since alnprep prints it on standard output after the
    // report. Gaps count in the site totals: with --ambiguous-as-gap, two codons turned into '---'
    // and one GGG/GGA difference give 3 varying codon sites and 3 + 3 + 1 = 7 varying columns, of
    // which the last alone has two bases and no gap.
    std::string out;  // the whole standard output
    // A file that is not listed is not compared, as with clean.map.tsv in the Clustal case. The
    // two cases that aim an output at the input list the input itself, which shows that the
    // refused run left it unchanged.
    Files written;    // files of the folder after the run, with their whole content
};

// Runs each row in a folder of its own. Many rows write clean.fasta and clean.map.tsv, and in a
// shared folder the second of them would be refused because its outputs exist already.
TEST(AlnprepProgram, ReportsAndCleanedFiles) {
    // Sites in the expected texts count from 0, codons and nucleotides from 1, so site s is codon
    // s + 1 and begins at nucleotide 3s + 1. A finding gives the nucleotide of its first offending
    // character: CC? at site 2 begins at nucleotide 7 but is reported at 9. Under --frame 2 the
    // base left out in front is added, so site 2 begins at nucleotide 8 in the map.
    const std::vector<Case> cases = {
        {"FASTA ready as it is",
         {{"in.fasta", ">s1\nATGAAACCC\n>s2\nATGAAGCCC\n"}},
         {"in.fasta"},
         0,
         R"(alnprep in.fasta
Format: FASTA
2 sequences, 9 nucleotides = 3 codons

Segregating sites in the input: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
Ready: the sampler and ldpermtest can read in.fasta as it is.
)",
         {}},
        {"PHYLIP sequential, relaxed names and PAML's dots",
         {{"in.phy", "3 9\ns1  ATGAAACCC\ns2  ATG..GCC.\ns3 ATGAA.CCT\n"}},
         {"in.phy", "--out", "clean.fasta"},
         0,
         R"(alnprep in.phy
Format: PHYLIP (sequential)
3 sequences, 9 nucleotides = 3 codons

Problems:
  format (1):
    the sampler and ldpermtest read FASTA only; this file is PHYLIP (sequential)

Notes:
  reading: 4 '.' read as the base of the first sequence at the same place

Cleaning:
  keep 3 of 3 codons (0 dropped) and 3 of 3 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 2 codon sites vary; 2 nucleotide columns vary, 2 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
ATGAAACCC
>s2
ATGAAGCCC
>s3
ATGAAACCT
)"},
          {"clean.map.tsv", R"(site	codon	original_site	original_codon	original_nucleotide
0	1	0	1	1
1	2	1	2	4
2	3	2	3	7
)"}}},
        {"PHYLIP interleaved as PAML writes it: names on their own lines, position lines",
         {{"in.phy",
           "  3   9   I\n\nhuman\ngoat cow\nrat\n1\nATG AAA\n... ..G\n..A ...\n7\nCCC\nT..\n..G\n\n// end of "
           "data\n"}},
         {"in.phy", "--out", "clean.fasta"},
         0,
         R"(alnprep in.phy
Format: PHYLIP (interleaved)
3 sequences, 9 nucleotides = 3 codons

Problems:
  format (1):
    the sampler and ldpermtest read FASTA only; this file is PHYLIP (interleaved)

Notes:
  names the sampler or FASTA would mangle: 'goat cow' holds blanks or control characters (FASTA tools cut names at the first blank); written as 'goat_cow'
  reading (2): line 15, after the last sequence, is not read; 14 '.' read as the base of the first sequence at the same place

Cleaning:
  keep 3 of 3 codons (0 dropped) and 3 of 3 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 3 codon sites vary; 4 nucleotide columns vary, 4 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>human
ATGAAACCC
>goat_cow
ATGAAGTCC
>rat
ATAAAACCG
)"}}},
        {"NEXUS interleaved: comments, quoted names, MATCHCHAR, MISSING and GAP",
         {{"in.nex",
           "#NEXUS\n[written by hand]\nBEGIN TAXA;\n  DIMENSIONS NTAX=3;\nEND;\nBEGIN CHARACTERS;\n  "
           "DIMENSIONS NCHAR=9;\n  FORMAT DATATYPE=DNA MISSING=N GAP=~ MATCHCHAR=. INTERLEAVE;\nMATRIX\n  "
           "'seq one' ATGAAA\n  s2        ..G..G\n  s3        ...[x]~~~\n\n  'seq one' CCC\n  s2        "
           "..T\n  s3        ..N\n;\nEND;\nBEGIN TREES;\n  TREE t = (s2,s3);\nEND;\n"}},
         {"in.nex", "--out", "clean.fasta"},
         0,
         R"(alnprep in.nex
Format: NEXUS (interleaved)
3 sequences, 9 nucleotides = 3 codons

Problems:
  format (1):
    the sampler and ldpermtest read FASTA only; this file is NEXUS (interleaved)
  ambiguity codes and '?' (1):
    's3' site 2 (codon 3, nucleotide 9): CC?

Notes:
  names the sampler or FASTA would mangle: 'seq one' holds blanks or control characters (FASTA tools cut names at the first blank); written as 'seq_one'
  reading: 11 '.' read as the base of the first sequence at the same place

Cleaning:
  drop 1 codon column with an ambiguity code or '?': site 2
  keep 2 of 3 codons (1 dropped) and 3 of 3 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 1 codon site varies; 3 nucleotide columns vary, 0 of them with two bases and no gap (the ones ldpermtest tests)
  ldpermtest will stop with "No segregating sites found"
Indels: '---' in 1 codon; the sampler models them with an indel rate, so the control file needs indelPrior
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>seq_one
ATGAAA
>s2
ATGAAG
>s3
ATG---
)"},
          {"clean.map.tsv", R"(site	codon	original_site	original_codon	original_nucleotide
0	1	0	1	1
1	2	1	2	4
)"}}},
        {"NEXUS sequential DATA block wrapped over lines",
         {{"in.nex",
           "#NEXUS\nbegin data;\ndimensions ntax=2 nchar=9;\nformat datatype=dna;\nmatrix\na ATGAA\nACCC\nb "
           "ATGAAGCCC\n;\nend;\n"}},
         {"in.nex", "--out", "clean.fasta"},
         0,
         R"(alnprep in.nex
Format: NEXUS
2 sequences, 9 nucleotides = 3 codons

Problems:
  format (1):
    the sampler and ldpermtest read FASTA only; this file is NEXUS

Cleaning:
  keep 3 of 3 codons (0 dropped) and 2 of 2 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>a
ATGAAACCC
>b
ATGAAGCCC
)"}}},
        {"Clustal with conservation lines",
         {{"in.aln",
           "CLUSTAL W (1.83) multiple sequence alignment\n\ns1      ATGAAA 6\ns2      ATGAAG 6\n        "
           "*****\n\ns1      CCC 9\ns2      CCT 9\n        **\n"}},
         {"in.aln", "--out", "clean.fasta"},
         0,
         R"(alnprep in.aln
Format: Clustal
2 sequences, 9 nucleotides = 3 codons

Problems:
  format (1):
    the sampler and ldpermtest read FASTA only; this file is Clustal

Cleaning:
  keep 3 of 3 codons (0 dropped) and 2 of 2 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 2 codon sites vary; 2 nucleotide columns vary, 2 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
ATGAAACCC
>s2
ATGAAGCCT
)"}}},
        {"FASTA with '#' names, carriage returns and a tree (HyPhy)",
         {{"in.seq", "#s1\rATGAAA\rCCC\r#s2\rATGAAGCCC\r\r(s1,s2);\r"}},
         {"in.seq", "--out", "clean.fasta"},
         0,
         R"(alnprep in.seq
Format: FASTA with '#' names (HyPhy)
2 sequences, 9 nucleotides = 3 codons

Problems:
  format (1):
    the sampler and ldpermtest read FASTA only; this file is FASTA with '#' names (HyPhy)

Notes:
  reading (2): the file has carriage-return line ends; line 7 on holds a tree, which is not part of the alignment

Cleaning:
  keep 3 of 3 codons (0 dropped) and 2 of 2 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
ATGAAACCC
>s2
ATGAAGCCC
)"}}},
        {"unequal lengths cannot be cleaned",
         {{"in.fasta", ">s1\nATGAAACCC\n>s2\nATGAAACC\n>s3\nATGAAGCCC\n"}},
         {"in.fasta", "--out", "clean.fasta"},
         13,
         R"(alnprep in.fasta
Format: FASTA
3 sequences, 9 nucleotides = 3 codons (most common length)

Problems:
  sequences of unequal length (1):
    's2' 8 nucleotides, the others 9

Cleaning:
  cannot clean safely: the sequences have unequal lengths
ERROR: alnprep: in.fasta cannot be cleaned safely: the sequences have unequal lengths
)",
         {}},
        {"length not a multiple of 3",
         {{"in.fasta", ">s1\nATGAAACCCG\n>s2\nATGAAGCCCG\n"}},
         {"in.fasta", "--out", "clean.fasta"},
         13,
         R"(alnprep in.fasta
Format: FASTA
2 sequences, 10 nucleotides = 3 codons

Problems:
  length not a multiple of 3 (1):
    10 nucleotides = 3 codons and 1 base over

Cleaning:
  cannot clean safely: the length is not a multiple of 3 (the reading frame is unknown; --frame 1, 2 or 3 gives it)
ERROR: alnprep: in.fasta cannot be cleaned safely: the length is not a multiple of 3 (the reading frame is unknown; --frame 1, 2 or 3 gives it)
)",
         {}},
        {"characters other than bases, gaps and ambiguity codes",
         {{"in.fasta", ">s1\nATG*AACCC\n>s2\nATGAAG1CC\n>s3\nATGAAGCCC\n"}},
         {"in.fasta", "--out", "clean.fasta"},
         0,
         R"(alnprep in.fasta
Format: FASTA
3 sequences, 9 nucleotides = 3 codons

Problems:
  characters other than bases, gaps and ambiguity codes (2):
    's1' site 1 (codon 2, nucleotide 4): *AA ('*')
    's2' site 2 (codon 3, nucleotide 7): 1CC ('1')

Cleaning:
  drop 2 codon columns with a character other than a base, a gap or an ambiguity code: sites 1, 2
  keep 1 of 3 codons (2 dropped) and 3 of 3 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 0 codon sites vary; 0 nucleotide columns vary, 0 of them with two bases and no gap (the ones ldpermtest tests)
  ldpermtest will stop with "No segregating sites found"
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
ATG
>s2
ATG
>s3
ATG
)"},
          {"clean.map.tsv", R"(site	codon	original_site	original_codon	original_nucleotide
0	1	0	1	1
)"}}},
        {"a protein alignment",
         {{"in.fasta", ">a\nMKVLIEQPF\n>b\nMKVLLEQPF\n"}},
         {"in.fasta"},
         13,
         R"(alnprep in.fasta
Format: FASTA
2 sequences, 9 nucleotides = 3 codons

Problems:
  characters other than bases, gaps and ambiguity codes (4):
    'a' site 1 (codon 2, nucleotide 4): LIE ('L')
    'a' site 2 (codon 3, nucleotide 7): QPF ('Q')
    'b' site 1 (codon 2, nucleotide 4): LLE ('L')
    'b' site 2 (codon 3, nucleotide 7): QPF ('Q')
  ambiguity codes and '?' (2):
    'a' site 0 (codon 1, nucleotide 1): MKV
    'b' site 0 (codon 1, nucleotide 1): MKV

Notes:
  protein: 12 of the 18 characters are letters only amino acids use: is this a protein alignment? alnprep reads coding DNA

Cleaning (what --out would do):
  cannot clean safely: no codon column would be left
ERROR: alnprep: in.fasta cannot be cleaned safely: no codon column would be left
)",
         {}},
        {"ambiguity codes and '?' (the issue's CAK)",
         {{"in.fasta", ">s1\nCAGAAACCCGGG\n>s2\nCAKAAACCCGGG\n>s3\nCAGAAR?CCGGA\n"}},
         {"in.fasta"},
         13,
         R"(alnprep in.fasta
Format: FASTA
3 sequences, 12 nucleotides = 4 codons

Problems:
  ambiguity codes and '?' (3):
    's2' site 0 (codon 1, nucleotide 3): CAK
    's3' site 1 (codon 2, nucleotide 6): AAR
    's3' site 2 (codon 3, nucleotide 7): ?CC

Cleaning (what --out would do):
  drop 3 codon columns with an ambiguity code or '?': sites 0, 1, 2
  keep 1 of 4 codons (3 dropped) and 3 of 3 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left after cleaning: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
ERROR: alnprep: in.fasta is not ready for the sampler (3 problems above); --out FILE writes a cleaned copy
)",
         {}},
        {"ambiguity codes dropped, with the table of findings",
         {{"in.fasta", ">s1\nCAGAAACCCGGG\n>s2\nCAKAAACCCGGG\n>s3\nCAGAAR?CCGGA\n"}},
         {"in.fasta", "--out", "clean.fasta", "--tsv", "findings.tsv"},
         0,
         R"(alnprep in.fasta
Format: FASTA
3 sequences, 12 nucleotides = 4 codons

Problems:
  ambiguity codes and '?' (3):
    's2' site 0 (codon 1, nucleotide 3): CAK
    's3' site 1 (codon 2, nucleotide 6): AAR
    's3' site 2 (codon 3, nucleotide 7): ?CC

Cleaning:
  drop 3 codon columns with an ambiguity code or '?': sites 0, 1, 2
  keep 1 of 4 codons (3 dropped) and 3 of 3 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
GGG
>s2
GGG
>s3
GGA
)"},
          {"clean.map.tsv", R"(site	codon	original_site	original_codon	original_nucleotide
0	1	3	4	10
)"},
          {"findings.tsv",
           R"(kind	blocking	sequence	site	codon	nucleotide	triplet	detail
ambiguity	yes	s2	0	1	3	CAK	
ambiguity	yes	s3	1	2	6	AAR	
ambiguity	yes	s3	2	3	7	?CC	
)"}}},
        {"ambiguity codes and partial gaps as gaps",
         {{"in.fasta", ">s1\nCAGAAACCCGGG\n>s2\nCAKAAACCCGGG\n>s3\nCAGA-ACCCGGA\n"}},
         {"in.fasta", "--out", "clean.fasta", "--ambiguous-as-gap"},
         0,
         R"(alnprep in.fasta
Format: FASTA
3 sequences, 12 nucleotides = 4 codons

Problems:
  ambiguity codes and '?' (1):
    's2' site 0 (codon 1, nucleotide 3): CAK
  partial-gap codons (1):
    's3' site 1 (codon 2, nucleotide 5): A-A

Cleaning:
  turn 2 codons into '---': the sampler models them as indels, which needs an indel prior (indelPrior)
  keep 4 of 4 codons (0 dropped) and 3 of 3 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 3 codon sites vary; 7 nucleotide columns vary, 1 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
CAGAAACCCGGG
>s2
---AAACCCGGG
>s3
CAG---CCCGGA
)"},
          {"clean.map.tsv", R"(site	codon	original_site	original_codon	original_nucleotide
0	1	0	1	1
1	2	1	2	4
2	3	2	3	7
3	4	3	4	10
)"}}},
        {"partial-gap codons",
         {{"in.fasta", ">s1\nATGA-GCCC\n>s2\nATGAAG--C\n>s3\nATG---CCC\n"}},
         {"in.fasta", "--out", "clean.fasta"},
         0,
         R"(alnprep in.fasta
Format: FASTA
3 sequences, 9 nucleotides = 3 codons

Problems:
  partial-gap codons (2):
    's1' site 1 (codon 2, nucleotide 5): A-G
    's2' site 2 (codon 3, nucleotide 7): --C

Cleaning:
  drop 2 codon columns with a partial gap: sites 1, 2
  keep 1 of 3 codons (2 dropped) and 3 of 3 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 0 codon sites vary; 0 nucleotide columns vary, 0 of them with two bases and no gap (the ones ldpermtest tests)
  ldpermtest will stop with "No segregating sites found"
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
ATG
>s2
ATG
>s3
ATG
)"}}},
        {"internal stops that vanish under the mitochondrial codes, and a terminal stop",
         {{"in.fasta", ">s1\nATGTGAAAATAA\n>s2\nATGTGGAAGTAA\n>s3\nATGTGGAAATAG\n"}},
         {"in.fasta", "--out", "clean.fasta"},
         0,
         R"(alnprep in.fasta
Format: FASTA
3 sequences, 12 nucleotides = 4 codons

Problems:
  internal stop codons (standard code) (1):
    's1' site 1 (codon 2, nucleotide 4): TGA
  terminal stop codons (standard code) (3):
    's1' site 3 (codon 4, nucleotide 10): TAA
    's2' site 3 (codon 4, nucleotide 10): TAA
    's3' site 3 (codon 4, nucleotide 10): TAG

Notes:
  stop codons under other genetic codes: 1 internal stop codon is a sense codon under the vertebrate mitochondrial (--code 2), yeast mitochondrial (--code 3), mold mitochondrial (--code 4), invertebrate mitochondrial (--code 5), echinoderm mitochondrial (--code 9), ascidian mitochondrial (--code 13) codes (TGA = W): is this a mitochondrial gene? --code N reads it under code N
  stop codons in the other reading frames: 1 internal stop codon in the frame read (starting at nucleotide 1); 0 if the frame started at nucleotide 2, 0 if the frame started at nucleotide 3; --frame 2 reads from nucleotide 2

Cleaning:
  drop 1 codon column with a terminal stop codon: site 3
  drop 1 codon column with an internal stop codon: site 1
  keep 2 of 4 codons (2 dropped) and 3 of 3 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
ATGAAA
>s2
ATGAAG
>s3
ATGAAA
)"},
          {"clean.map.tsv", R"(site	codon	original_site	original_codon	original_nucleotide
0	1	0	1	1
1	2	2	3	7
)"}}},
        {"terminal stop codon before trailing gaps",
         {{"in.fasta", ">s1\nATGAAATAA---\n>s2\nATGAAGCCCTGA\n"}},
         {"in.fasta", "--out", "clean.fasta"},
         0,
         R"(alnprep in.fasta
Format: FASTA
2 sequences, 12 nucleotides = 4 codons

Problems:
  terminal stop codons (standard code) (2):
    's1' site 2 (codon 3, nucleotide 7): TAA
    's2' site 3 (codon 4, nucleotide 10): TGA

Cleaning:
  drop 2 codon columns with a terminal stop codon: sites 2, 3
  keep 2 of 4 codons (2 dropped) and 2 of 2 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
ATGAAA
>s2
ATGAAG
)"}}},
        {"all-gap columns",
         {{"in.fasta", ">s1\nATG---AAA\n>s2\nATG---AAG\n"}},
         {"in.fasta", "--out", "clean.fasta"},
         0,
         R"(alnprep in.fasta
Format: FASTA
2 sequences, 9 nucleotides = 3 codons

Problems:
  all-gap codon columns (1):
    site 1 (codon 2, nucleotide 4): ---

Cleaning:
  drop 1 codon column with nothing but gaps: site 1
  keep 2 of 3 codons (1 dropped) and 2 of 2 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
ATGAAA
>s2
ATGAAG
)"},
          {"clean.map.tsv", R"(site	codon	original_site	original_codon	original_nucleotide
0	1	0	1	1
1	2	2	3	7
)"}}},
        {"duplicate names and identical sequences are notes",
         {{"in.fasta", ">a\nATGAAACCC\n>a\nATGAAGCCC\n>c\nATGAAACCC\n"}},
         {"in.fasta"},
         0,
         R"(alnprep in.fasta
Format: FASTA
3 sequences, 9 nucleotides = 3 codons

Notes:
  duplicate names: 'a' sequences 1 and 2
  identical sequences: 'c' the same as 'a'

Segregating sites in the input: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
Ready: the sampler and ldpermtest can read in.fasta as it is.
)",
         {}},
        {"names the sampler or FASTA would mangle",
         {{"in.fasta", ">a>b\nATGAAACCC\n>\nATGAAGCCC\n>c d\nATGAAGCCT\n"}},
         {"in.fasta", "--out", "clean.fasta"},
         0,
         R"(alnprep in.fasta
Format: FASTA
3 sequences, 9 nucleotides = 3 codons

Problems:
  names the sampler or FASTA would mangle (1):
    'a>b' holds '>', which starts a new sequence for the sampler's reader; written as 'a_b'

Notes:
  names the sampler or FASTA would mangle (2): '' is empty; written as 'seq2'; and 1 more like it (--tsv FILE lists them all)

Cleaning:
  keep 3 of 3 codons (0 dropped) and 3 of 3 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 2 codon sites vary; 2 nucleotide columns vary, 2 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>a_b
ATGAAACCC
>seq2
ATGAAGCCC
>c_d
ATGAAGCCT
)"}}},
        {"lower case and U",
         {{"in.fasta", ">s1\natgaaaccc\n>s2\nATGAAGCCC\n>s3\nAUGAAACCC\n"}},
         {"in.fasta", "--out", "clean.fasta"},
         0,
         R"(alnprep in.fasta
Format: FASTA
3 sequences, 9 nucleotides = 3 codons

Notes:
  letters: lower-case letters or U, read as upper case and T (the cleaned copy is written so)
  identical sequences: 's3' the same as 's1'

Segregating sites in the input: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta (3 sequences, 3 codons) and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
ATGAAACCC
>s2
ATGAAGCCC
>s3
ATGAAACCC
)"}}},
        {"fewer than 2 sequences",
         {{"in.fasta", ">s1\nATGAAACCC\n"}},
         {"in.fasta", "--out", "clean.fasta"},
         13,
         R"(alnprep in.fasta
Format: FASTA
1 sequence, 9 nucleotides = 3 codons

Problems:
  fewer than 2 sequences (1):
    1 sequence

Cleaning:
  cannot clean safely: fewer than 2 sequences
ERROR: alnprep: in.fasta cannot be cleaned safely: fewer than 2 sequences
)",
         {}},
        {"a sequence left with nothing but gaps is dropped",
         {{"in.fasta", ">s1\nATGAAACCC\n>s2\nATGAAGCCC\n>s3\nNNN---N?N\n>s4\nATGAAACCT\n"}},
         {"in.fasta", "--out", "clean.fasta", "--ambiguous-as-gap"},
         0,
         R"(alnprep in.fasta
Format: FASTA
4 sequences, 9 nucleotides = 3 codons

Problems:
  ambiguity codes and '?' (2):
    's3' site 0 (codon 1, nucleotide 1): NNN
    's3' site 2 (codon 3, nucleotide 7): N?N

Cleaning:
  turn 2 codons into '---': the sampler models them as indels, which needs an indel prior (indelPrior)
  drop sequence 's3': nothing but gaps is left
  keep 3 of 3 codons (0 dropped) and 3 of 4 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 2 codon sites vary; 2 nucleotide columns vary, 2 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
ATGAAACCC
>s2
ATGAAGCCC
>s4
ATGAAACCT
)"}}},
        {"nothing left to keep",
         {{"in.fasta", ">s1\nNNNAAA\n>s2\nATGNNN\n"}},
         {"in.fasta", "--out", "clean.fasta"},
         13,
         R"(alnprep in.fasta
Format: FASTA
2 sequences, 6 nucleotides = 2 codons

Problems:
  ambiguity codes and '?' (2):
    's1' site 0 (codon 1, nucleotide 1): NNN
    's2' site 1 (codon 2, nucleotide 4): NNN

Cleaning:
  cannot clean safely: no codon column would be left
ERROR: alnprep: in.fasta cannot be cleaned safely: no codon column would be left
)",
         {}},
        {"several data sets: the first is read",
         {{"in.phy", "2 6\na  ATGAAA\nb  ATGAAG\n\n2 6\na  CCCCCC\nb  CCCCCT\n"}},
         {"in.phy", "--out", "clean.fasta"},
         0,
         R"(alnprep in.phy
Format: PHYLIP (sequential)
2 sequences, 6 nucleotides = 2 codons

Problems:
  format (1):
    the sampler and ldpermtest read FASTA only; this file is PHYLIP (sequential)

Notes:
  reading: lines 5 to 7, after the last sequence, are not read (they hold another header: alnprep reads the first data set of the file)

Cleaning:
  keep 2 of 2 codons (0 dropped) and 2 of 2 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>a
ATGAAA
>b
ATGAAG
)"}}},
        {"PHYLIP whose counts do not match",
         {{"in.phy", "3 9\ns1  ATGAAACCC\ns2  ATGAAGCCC\n"}},
         {"in.phy"},
         13,
         R"(ERROR: alnprep: in.phy: not readable as sequential PHYLIP (the file ends after 2 of the 3 sequences) nor as interleaved PHYLIP (the file ends after 2 of the 3 names)
)",
         {}},
        {"NEXUS of protein",
         {{"in.nex",
           "#NEXUS\nBEGIN DATA;\nDIMENSIONS NTAX=2 NCHAR=3;\nFORMAT DATATYPE=PROTEIN;\nMATRIX\na MKV\nb "
           "MKI\n;\nEND;\n"}},
         {"in.nex"},
         13,
         R"(ERROR: alnprep: in.nex: line 4: DATATYPE is PROTEIN: alnprep reads DNA (coding sequences) only
)",
         {}},
        {"NEXUS without a matrix",
         {{"in.nex", "#NEXUS\nBEGIN TREES;\nTREE t = (a,b);\nEND;\n"}},
         {"in.nex"},
         13,
         R"(ERROR: alnprep: in.nex: no DATA or CHARACTERS block
)",
         {}},
        {"format forced",
         {{"in.txt", ">s1\nATGAAACCC\n>s2\nATGAAGCCC\n"}},
         {"in.txt", "--format", "nexus"},
         13,
         R"(ERROR: alnprep: in.txt: a NEXUS file starts with #NEXUS
)",
         {}},
        {"format not recognised",
         {{"in.txt", "ATGAAACCC\nATGAAGCCC\n"}},
         {"in.txt"},
         13,
         R"(ERROR: alnprep: in.txt: line 1: cannot tell the format from "ATGAAACCC" (FASTA starts with '>', NEXUS with #NEXUS, Clustal with CLUSTAL, PHYLIP with two numbers); give --format
)",
         {}},
        {"unknown format asked for",
         {},
         {"in.txt", "--format", "genbank"},
         13,
         R"(ERROR: alnprep: --format: genbank not in {auto,fasta,phylip,sequential,interleaved,nexus,clustal} (alnprep --help shows the options)
)",
         {}},
        {"empty file",
         {{"in.txt", ""}},
         {"in.txt"},
         13,
         R"(ERROR: alnprep: in.txt: the file is empty
)",
         {}},
        {"missing file",
         {},
         {"absent.fasta"},
         13,
         R"(ERROR: alnprep: absent.fasta: cannot be opened
)",
         {}},
        {"a folder",
         {},
         {"adir"},
         13,
         R"(ERROR: alnprep: adir is a folder, not a file
)",
         {}},
        {"output over the input",
         {{"in.fasta", ">s1\nATGAAACCC\n>s2\nATGAAGCCC\n"}},
         {"in.fasta", "--out", "in.fasta"},
         13,
         R"(ERROR: alnprep: the --out file in.fasta is the same file as the input
)",
         {{"in.fasta", R"(>s1
ATGAAACCC
>s2
ATGAAGCCC
)"}}},
        {"map over the input",
         {{"in.map.tsv", ">s1\nATGAAACCC\n>s2\nATGAAGCCC\n"}},
         {"in.map.tsv", "--out", "in.fasta"},
         13,
         R"(ERROR: alnprep: the map file in.map.tsv is the same file as the input
)",
         {{"in.map.tsv", R"(>s1
ATGAAACCC
>s2
ATGAAGCCC
)"}}},
        {"names without sequences: no data, refused",
         {{"in.fasta", ">a\n>b\n>c\n"}},
         {"in.fasta"},
         13,
         R"(alnprep in.fasta
Format: FASTA
3 sequences, 0 nucleotides = 0 codons

Problems:
  no sequence data (1):
    the sequences hold no bases: nothing for the sampler to read

Notes:
  identical sequences (2): 'b' the same as 'a'; and 1 more like it (--tsv FILE lists them all)

Cleaning (what --out would do):
  cannot clean safely: no codon column would be left
ERROR: alnprep: in.fasta cannot be cleaned safely: no codon column would be left
)",
         {}},
        {"--frame 2: a base before the first codon and two after the last left out; positions and map count "
         "in the file",
         {{"in.fasta", ">s1\nTATGAAACCCGG\n>s2\nTATGAARCCCGA\n"}},
         {"in.fasta", "--frame", "2", "--out", "clean.fasta"},
         0,
         R"(alnprep in.fasta
Format: FASTA
2 sequences, 9 nucleotides = 3 codons
Reading frame: from nucleotide 2 (--frame 2); of the 12 nucleotides, 1 base before the first codon and 2 bases after the last are left out

Problems:
  ambiguity codes and '?' (1):
    's2' site 1 (codon 2, nucleotide 7): AAR

Cleaning:
  drop 1 codon column with an ambiguity code or '?': site 1
  keep 2 of 3 codons (1 dropped) and 2 of 2 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 0 codon sites vary; 0 nucleotide columns vary, 0 of them with two bases and no gap (the ones ldpermtest tests)
  ldpermtest will stop with "No segregating sites found"
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
ATGCCC
>s2
ATGCCC
)"},
          {"clean.map.tsv", R"(site	codon	original_site	original_codon	original_nucleotide
0	1	0	1	2
1	2	2	3	8
)"}}},
        {"--frame 2 on an alignment without problems still needs --out",
         {{"in.fasta", ">s1\nTATGAAACCCGG\n>s2\nTATGAAGCCCGA\n"}},
         {"in.fasta", "--frame", "2"},
         13,
         R"(alnprep in.fasta
Format: FASTA
2 sequences, 9 nucleotides = 3 codons
Reading frame: from nucleotide 2 (--frame 2); of the 12 nucleotides, 1 base before the first codon and 2 bases after the last are left out

Cleaning (what --out would do):
  keep 3 of 3 codons (0 dropped) and 2 of 2 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left after cleaning: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
ERROR: alnprep: in.fasta is not ready for the sampler as it is: --frame 2 leaves bases out; --out FILE writes a copy in that frame
)",
         {}},
        {"--drop-sequence by the name the copy writes: the pseudogene goes, its stop's column stays",
         {{"in.fasta", ">a\nATGAAACCCTAA\n>b\nATGAAGCCCTAA\n>c d\nATGTAGCCCTAA\n"}},
         {"in.fasta", "--drop-sequence", "c_d", "--out", "clean.fasta"},
         0,
         R"(alnprep in.fasta
Format: FASTA
3 sequences, 12 nucleotides = 4 codons

Problems:
  internal stop codons (standard code) (1):
    'c d' site 1 (codon 2, nucleotide 4): TAG
  terminal stop codons (standard code) (3):
    'a' site 3 (codon 4, nucleotide 10): TAA
    'b' site 3 (codon 4, nucleotide 10): TAA
    'c d' site 3 (codon 4, nucleotide 10): TAA

Notes:
  names the sampler or FASTA would mangle: 'c d' holds blanks or control characters (FASTA tools cut names at the first blank); written as 'c_d'
  stop codons in the other reading frames: 1 internal stop codon in the frame read (starting at nucleotide 1); 2 if the frame started at nucleotide 2, 0 if the frame started at nucleotide 3; --frame 3 reads from nucleotide 3

Cleaning:
  drop sequence 'c d': asked for (--drop-sequence)
  drop 1 codon column with a terminal stop codon: site 3
  keep 3 of 4 codons (1 dropped) and 2 of 3 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>a
ATGAAACCC
>b
ATGAAGCCC
)"},
          {"clean.map.tsv", R"(site	codon	original_site	original_codon	original_nucleotide
0	1	0	1	1
1	2	1	2	4
2	3	2	3	7
)"}}},
        {"--drop-sequences-with-stops",
         {{"in.fasta", ">a\nATGAAACCCTAA\n>b\nATGAAGCCCTAA\n>c d\nATGTAGCCCTAA\n"}},
         {"in.fasta", "--drop-sequences-with-stops", "--out", "clean.fasta"},
         0,
         R"(alnprep in.fasta
Format: FASTA
3 sequences, 12 nucleotides = 4 codons

Problems:
  internal stop codons (standard code) (1):
    'c d' site 1 (codon 2, nucleotide 4): TAG
  terminal stop codons (standard code) (3):
    'a' site 3 (codon 4, nucleotide 10): TAA
    'b' site 3 (codon 4, nucleotide 10): TAA
    'c d' site 3 (codon 4, nucleotide 10): TAA

Notes:
  names the sampler or FASTA would mangle: 'c d' holds blanks or control characters (FASTA tools cut names at the first blank); written as 'c_d'
  stop codons in the other reading frames: 1 internal stop codon in the frame read (starting at nucleotide 1); 2 if the frame started at nucleotide 2, 0 if the frame started at nucleotide 3; --frame 3 reads from nucleotide 3

Cleaning:
  drop sequence 'c d': 1 internal stop codon (site 1) (--drop-sequences-with-stops)
  drop 1 codon column with a terminal stop codon: site 3
  keep 3 of 4 codons (1 dropped) and 2 of 3 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>a
ATGAAACCC
>b
ATGAAGCCC
)"},
          {"clean.map.tsv", R"(site	codon	original_site	original_codon	original_nucleotide
0	1	0	1	1
1	2	1	2	4
2	3	2	3	7
)"}}},
        {"--drop-sequence twice, as written, one before the alignment, on a ready alignment without --out",
         {{"in.fasta", ">a\nATGAAACCCAAA\n>b x\nATGAAGCCCAAA\n>c\nATGAAGCCTAAA\n>d\nATGAAGCCTAAG\n"}},
         {"--drop-sequence", "b x", "in.fasta", "--drop-sequence", "d"},
         0,
         R"(alnprep in.fasta
Format: FASTA
4 sequences, 12 nucleotides = 4 codons

Notes:
  names the sampler or FASTA would mangle: 'b x' holds blanks or control characters (FASTA tools cut names at the first blank); written as 'b_x'

Cleaning (what --out would do):
  drop sequence 'b x': asked for (--drop-sequence)
  drop sequence 'd': asked for (--drop-sequence)
  keep 4 of 4 codons (0 dropped) and 2 of 4 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left after cleaning: 2 codon sites vary; 2 nucleotide columns vary, 2 of them with two bases and no gap (the ones ldpermtest tests)
Ready: the sampler and ldpermtest can read in.fasta as it is; --out FILE writes the copy without the sequences dropped above.
)",
         {}},
        {"--drop-sequence of a name the file lacks",
         {{"in.fasta", ">a\nATGAAACCC\n>b\nATGAAGCCC\n"}},
         {"in.fasta", "--drop-sequence", "zz", "--out", "clean.fasta"},
         13,
         R"(ERROR: alnprep: --drop-sequence 'zz': in.fasta has no sequence of that name
)",
         {}},
        {"--code 2: TGA is tryptophan, AGA a stop",
         {{"in.fasta", ">s1\nATGTGAAAATAA\n>s2\nATGTGGAGATAG\n"}},
         {"in.fasta", "--code", "2", "--out", "clean.fasta"},
         0,
         R"(alnprep in.fasta
Format: FASTA
2 sequences, 12 nucleotides = 4 codons
Genetic code: 2 (vertebrate mitochondrial): its stop codons are AGA, AGG, TAA, TAG

Problems:
  internal stop codons (vertebrate mitochondrial code) (1):
    's2' site 2 (codon 3, nucleotide 7): AGA
  terminal stop codons (vertebrate mitochondrial code) (2):
    's1' site 3 (codon 4, nucleotide 10): TAA
    's2' site 3 (codon 4, nucleotide 10): TAG

Notes:
  stop codons under other genetic codes: 1 internal stop codon is a sense codon under the standard (--code 1), yeast mitochondrial (--code 3), mold mitochondrial (--code 4), invertebrate mitochondrial (--code 5), echinoderm mitochondrial (--code 9), bacterial (--code 11), ascidian mitochondrial (--code 13) codes (AGA = G, AGA = R, AGA = S): is --code 2 the gene's code? --code N reads it under code N
  stop codons in the other reading frames: 1 internal stop codon in the frame read (starting at nucleotide 1); 0 if the frame started at nucleotide 2, 0 if the frame started at nucleotide 3; --frame 2 reads from nucleotide 2

Cleaning:
  drop 1 codon column with a terminal stop codon: site 3
  drop 1 codon column with an internal stop codon: site 2
  keep 2 of 4 codons (2 dropped) and 2 of 2 sequences
  sites in the clean file count from 0 again; the map file gives each one's original site

Segregating sites left: 1 codon site varies; 1 nucleotide column varies, 1 of them with two bases and no gap (the ones ldpermtest tests)
Wrote clean.fasta and clean.map.tsv
)",
         {{"clean.fasta", R"(>s1
ATGTGA
>s2
ATGTGG
)"},
          {"clean.map.tsv", R"(site	codon	original_site	original_codon	original_nucleotide
0	1	0	1	1
1	2	1	2	4
)"}}},
        {"--code of a table alnprep does not know",
         {{"in.fasta", ">s1\nATG\n>s2\nATA\n"}},
         {"in.fasta", "--code", "6"},
         13,
         R"(ERROR: alnprep: --code: 6 not in {1,2,3,4,5,9,11,13} (alnprep --help shows the options)
)",
         {}},
        {"--frame other than 1, 2 or 3",
         {{"in.fasta", ">s1\nATG\n>s2\nATA\n"}},
         {"in.fasta", "--frame", "0"},
         13,
         R"(ERROR: alnprep: --frame: 0 not in {1,2,3} (alnprep --help shows the options)
)",
         {}},

        {"no alignment named",
         {},
         {},
         13,
         R"(ERROR: alnprep: alignment is required (alnprep --help shows the options)
)",
         {}},
    };
    // The rows do not depend on each other or on their order, so a row can be added, moved or
    // taken out freely.
    for (const Case& c : cases) {
        // Adds the case's name to the failure messages below. The rows share the same assertions,
        // so the line number alone would not tell which one failed.
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so the next case starts from a new folder with none of this
        // one's outputs.
        testsupport::TempDir dir;
        // Gives the case "a folder" something to name in place of a file. It has to exist before
        // the program runs, and the other cases simply do not mention it.
        ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
        // The inputs must be in place before the program starts. A case without files leaves just
        // "adir" in the folder, which is what "missing file" needs for its absent.fasta.
        for (const auto& f : c.files) dir.write(f.first, f.second);
        const testsupport::ProgramResult r = testsupport::runProgram("alnprep", c.args, dir.path());
        // A program ended by a signal has no exit status or finished report to compare. ASSERT
        // leaves the whole test at this point, so the remaining cases are not run after a crash.
        ASSERT_FALSE(r.signaled);
        // From here on EXPECT lets the checks continue, so one failing case shows its status, its
        // report and its files together.
        EXPECT_EQ(r.status, c.status);
        // Compared as a whole, so a changed word, count or blank line in the report needs a change
        // in each row that shows it.
        EXPECT_EQ(r.out, c.out);
        // Each listed file is read back from the case's folder and compared with its full content;
        // the file name is added to the message because a case may list up to three.
        for (const auto& f : c.written)
            EXPECT_EQ(testsupport::TempDir::read(dir.file(f.first)), f.second) << f.first;
    }
}

// Checks the options that work without an alignment, and the refusal of an option alnprep does not
// have. These runs name no folder because they write nothing.
TEST(AlnprepProgram, HelpAndVersion) {
    testsupport::ProgramResult help = testsupport::runProgram("alnprep", {"--help"});
    EXPECT_EQ(help.status, 0);
    // Position 0 means that the text must begin with this sentence; finding it further down fails.
    // The whole output is printed on failure, as it is not compared in full.
    EXPECT_EQ(help.out.find("alnprep: checks an alignment"), 0u) << help.out;
    // The options may stand anywhere in the help text, so its layout and wording can change
    // without touching this test. A new option is covered once it is added to this list.
    for (const char* option : {"--format", "--out", "--ambiguous-as-gap", "--tsv", "--version", "--overwrite",
                               "--frame", "--code", "--drop-sequence", "--drop-sequences-with-stops"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    testsupport::ProgramResult version = testsupport::runProgram("alnprep", {"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match at the very start and nowhere else, so this is a test for a
    // prefix. What follows the prefix is left open, and a new version number does not break the
    // test.
    EXPECT_EQ(version.out.rfind("alnprep (vellaKor suite) ", 0), 0u) << version.out;
    testsupport::ProgramResult unknown = testsupport::runProgram("alnprep", {"in.fasta", "--bogus"});
    // A command line that is refused ends with the same status 13 as an alignment that is refused.
    EXPECT_EQ(unknown.status, 13);
    // Fixes the start of the message, which names the program, and leaves the wording after it
    // open.
    EXPECT_EQ(unknown.out.rfind("ERROR: alnprep: ", 0), 0u) << unknown.out;
}

// The files of a folder with their contents.
std::map<std::string, std::string> folder(const std::string& path) {
    // Keyed by the bare file name and sorted by it, so two snapshots compare equal whatever order
    // the directory lists its entries in.
    std::map<std::string, std::string> files;
    // Looks one level deep and reads each entry as a file. The test that takes these snapshots
    // puts plain files in its folder and no subfolder, so keep it that way or skip folders here.
    for (const auto& entry : std::filesystem::directory_iterator(path))
        files[entry.path().filename().string()] = testsupport::TempDir::read(entry.path().string());
    return files;
}

// Outputs that exist are replaced only with --overwrite: without it the run stops before reading
// the input, every file stays as it was and no file is created; with it the outputs are written.
TEST(AlnprepProgram, ExistingOutputsNeedOverwrite) {
    // An alignment with nothing to clean. That matters for the last case, which gives --tsv
    // without --out: its second run can end with 0 because the input is ready as it is.
    const std::string input = ">s1\nATGAAACCC\n>s2\nATGAAGCCC\n";
    // One way in which outputs can already exist: the files put there, the command line that would
    // replace them, and the refusal expected.
    struct Refusal {
        const char* name;
        // Names are relative to the case's folder and must be among the outputs of args, since the
        // second run is expected to replace each of them.
        std::vector<std::string> present;  // besides in.fasta
        // Used twice: as it stands for the run that must be refused, then with --overwrite added
        // at the end.
        std::vector<std::string> args;
        // The whole output of the refused run. No report comes before it, because the check for
        // existing files precedes the reading of the input.
        std::string message;
    };
    // The message lists the files that exist in the order --out, its map, --tsv, and speaks of
    // "it" for one and "them" for several. The map counts although the command line does not name
    // it: --out clean.fasta also claims clean.map.tsv, so that file alone stops the run.
    const std::vector<Refusal> cases = {
        {"the --out file",
         {"clean.fasta"},
         {"in.fasta", "--out", "clean.fasta"},
         "ERROR: alnprep: clean.fasta (--out) exists; --overwrite replaces it (nothing was read or "
         "written)\n"},
        {"the map only",
         {"clean.map.tsv"},
         {"in.fasta", "--out", "clean.fasta", "--tsv", "findings.tsv"},
         "ERROR: alnprep: clean.map.tsv (the map of --out) exists; --overwrite replaces it (nothing was read "
         "or "
         "written)\n"},
        {"all three",
         {"clean.fasta", "clean.map.tsv", "findings.tsv"},
         {"in.fasta", "--out", "clean.fasta", "--tsv", "findings.tsv"},
         "ERROR: alnprep: clean.fasta (--out), clean.map.tsv (the map of --out), findings.tsv (--tsv) exist; "
         "--overwrite replaces them (nothing was read or written)\n"},
        {"the --tsv file of an input that is not ready",
         {"findings.tsv"},
         {"in.fasta", "--tsv", "findings.tsv"},
         "ERROR: alnprep: findings.tsv (--tsv) exists; --overwrite replaces it (nothing was read or "
         "written)\n"},
    };
    // Both runs of a case share one folder: the refused run comes first, and the run with
    // --overwrite then meets the same older files.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the files present are in.fasta and those the case
        // asks for.
        testsupport::TempDir dir;
        dir.write("in.fasta", input);
        // The marker text holds the file's name and cannot come from alnprep, so the checks below
        // can tell an untouched file from a replaced one.
        for (const std::string& f : c.present) dir.write(f, "an older " + f + "\n");
        // Taken after the older files are written and before the program runs; it includes
        // in.fasta, so a change to the input would show as well.
        const auto before = folder(dir.path());
        const testsupport::ProgramResult refused = testsupport::runProgram("alnprep", c.args, dir.path());
        // The refusal has the same exit status as a problem in the alignment, so the message has
        // to tell the two apart.
        EXPECT_EQ(refused.status, 13);
        EXPECT_EQ(refused.out, c.message);
        // Comparing the two maps covers three things at once: contents that changed, files that
        // vanished and files that were added. In the case "the map only", a clean.fasta or
        // findings.tsv written before the refusal would appear as a new key.
        EXPECT_EQ(folder(dir.path()), before);

        // A copy, because the case itself is constant. The flag goes last, after the options that
        // take a file name, so it cannot be read as the value of one of them.
        std::vector<std::string> again = c.args;
        again.push_back("--overwrite");
        const testsupport::ProgramResult replaced = testsupport::runProgram("alnprep", again, dir.path());
        // The output is shown on failure because this run's report is not compared here.
        EXPECT_EQ(replaced.status, 0) << replaced.out;
        // It is enough here that the marker text is gone. What the new files must hold is checked
        // case by case in ReportsAndCleanedFiles.
        for (const std::string& f : c.present)
            EXPECT_NE(testsupport::TempDir::read(dir.file(f)), "an older " + f + "\n") << f;
    }
}

// alnprep fed through a FIFO by a writer that sends `head` once and then `chunk` until `total`
// bytes are sent or alnprep stops reading; the exit status, the standard output and alnprep's peak
// resident memory.
struct StreamRun {
    // Stays -1 when the program did not exit by itself, for example when a signal ended it, so it
    // cannot be mistaken for a real exit status, which lies between 0 and 255.
    int status = -1;
    std::string out;
    // In KiB, the unit in which Linux reports the peak. The limits in the test below are in MiB
    // and are converted there.
    long peakKiB = 0;
};

// Uses two child processes joined by a FIFO: the writer produces the stream, and the reader
// becomes alnprep with its output sent to a file. The data never lie on disk or in this process,
// so a stream of 1 GiB costs no space. The parent waits for the reader, stops the writer and
// gathers the result. The head does not count towards the total.
StreamRun readStream(const std::string& head, const std::string& chunk, std::size_t total) {
    // Must outlive both children, which use the FIFO and the output file in it. Both have been
    // waited for by the time the function returns.
    testsupport::TempDir dir;
    const std::string fifo = dir.file("stream.fasta");
    // The FIFO has to exist before either child opens it. EXPECT is used because ASSERT works only
    // in functions that return nothing, and this one returns a StreamRun.
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Both children are started before the parent waits for anything. Opening a FIFO blocks until
    // the other end is opened too, so writer and reader have to exist side by side.
    const pid_t writer = fork();
    if (writer == 0) {
        // alnprep stops reading once a limit is passed, and writing to a FIFO without a reader
        // raises SIGPIPE. With the signal ignored, write returns -1 instead and the loop below
        // ends in the normal way.
        std::signal(SIGPIPE, SIG_IGN);
        // Blocks until alnprep opens the FIFO for reading, so it does not matter that the writer
        // is started first.
        const int fd = open(fifo.c_str(), O_WRONLY);
        std::size_t sent = 0;
        // An empty head passes this test: writing 0 bytes returns 0, which equals its size. A
        // failed open or an incomplete head leaves ok false, and the loop is skipped.
        bool ok = fd >= 0 && write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
        // Ends when the total is reached or when a write fails because the reader has gone. The
        // total is checked between chunks, so the last chunk may run past it.
        while (ok && sent < total) {
            // Blocks while the FIFO is full, so the writer runs no faster than alnprep reads and
            // little data is held between them.
            const ssize_t w = write(fd, chunk.data(), chunk.size());
            ok = w > 0;
            // Adds the bytes actually taken, which may be fewer than the chunk. On failure w is -1
            // and must not be added: converted to size_t it would be a huge number.
            sent += ok ? static_cast<std::size_t>(w) : 0;
        }
        // Ends the child here, since returning would carry on with the test in a second process.
        // _exit also skips exit handlers and the output buffers copied by fork, which could
        // otherwise be printed twice.
        _exit(0);
    }
    // Set before the fork, so the child that writes the file and the parent that reads it use the
    // same path.
    const std::string outPath = dir.file("out.txt");
    // Started directly rather than through runProgram because wait4 below needs the process id of
    // alnprep to get its memory use.
    const pid_t reader = fork();
    if (reader == 0) {
        // Opened before the change of folder below, so outPath means the same file here as in the
        // parent.
        const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Standard error is thrown away, so run.out holds standard output alone and can be
        // compared with the expected message exactly.
        const int null = open("/dev/null", O_WRONLY);
        // Descriptors 1 and 2 are standard output and standard error, and they stay redirected
        // across execl. The change of folder lets alnprep open the FIFO as plain stream.fasta, the
        // name the expected messages repeat.
        if (fd < 0 || null < 0 || dup2(fd, 1) < 0 || dup2(null, 2) < 0 || chdir(dir.path().c_str()) != 0)
            _exit(127);
        const std::string program = testsupport::programPath("alnprep");
        // The first "alnprep" after the path is the program's own name, argv[0]. The cast matters
        // because execl takes a variable number of arguments: the end mark must be passed as a
        // pointer, which a bare 0 would not be.
        execl(program.c_str(), "alnprep", "stream.fasta", static_cast<char*>(nullptr));
        // Reached only when execl fails, because on success the program replaces this code. The
        // status 127 then differs from the expected 13 and makes the test fail.
        _exit(127);
    }
    StreamRun run;
    int status = 0;
    struct rusage usage {};
    // wait4 returns the resource use of this one child. getrusage for the children would give the
    // largest peak among those waited for so far, so an earlier and bigger run would hide this
    // one.
    EXPECT_EQ(wait4(reader, &status, 0, &usage), reader);
    // The reader has ended, but the writer may still be blocked in open if alnprep never opened
    // the FIFO, and would then wait forever. If it has finished already, the signal does nothing;
    // its process id cannot be reused before the waitpid below.
    kill(writer, SIGKILL);
    // Collects the writer so that no zombie is left. Its status is of no interest, as it may have
    // been killed.
    waitpid(writer, nullptr, 0);
    // The exit status is defined only for a process that exited. One killed by a signal gives -1,
    // which the test reports as a mismatch with 13.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after alnprep has ended, when its output is complete.
    run.out = testsupport::TempDir::read(outPath);
    run.peakKiB = usage.ru_maxrss;
    return run;
}

// Input past the documented limits (16 MiB in a line, 4,194,304 lines, 256 MiB in all) is refused
// once the limit is passed, with memory bounded by the limit: 1 GiB of zero bytes (no line end)
// once took 3.9 GB before "no recognisable format", an endless stream of them all the memory.
TEST(AlnprepProgram, StreamsPastTheLimitsAreRefusedWithBoundedMemory) {
    // Multiplies the memory limits of the cases. It stays 1 in a normal build, where the limits
    // apply as written.
    long scale = 1;
#if defined(__SANITIZE_ADDRESS__)
    scale = 4;  // the sanitizer's shadow memory and quarantine
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Clang announces the sanitizer through __has_feature, GCC through the macro above. The
    // question stands in an #if of its own because a preprocessor without __has_feature could not
    // parse it in the same condition.
    scale = 4;
#endif
#endif
    // One stream that passes exactly one of the limits, with the message for that limit and the
    // memory allowed until alnprep refuses it.
    struct Stream {
        const char* name;
        // Sent once before the chunks. The sequence case needs it for its ">a" line, and the other
        // two start straight with their chunks.
        std::string head;
        std::string chunk;
        // The bytes offered, chosen well above the limit under test: 1 GiB against 16 MiB for a
        // line, 300 MiB against 256 MiB for the whole file.
        std::size_t total;
        std::string message;
        // The highest peak allowed, in MiB, before the factor for the sanitizer.
        long peakMiB;
    };
    // Each stream reaches one limit long before the others. Zero bytes hold no line end, so the
    // line limit of 16 MiB is met after 256 chunks of 64 KiB. Line ends alone make 4,194,304 lines
    // in 64 chunks, just 4 MiB. Lines of 16 KiB reach 256 MiB after 16,384 lines, far from the
    // other two limits. The strings of zeros are built by count, since a literal would end at its
    // first zero.
    const std::vector<Stream> cases = {
        {"1 GiB of zero bytes", "", std::string(1 << 16, '\0'), std::size_t{1} << 30,
         "ERROR: alnprep: stream.fasta: line 1 is longer than 16777216 bytes (16 MiB): not an alignment\n",
         100},
        {"line ends only", "", std::string(1 << 16, '\n'), std::size_t{1} << 30,
         "ERROR: alnprep: stream.fasta: more than 4194304 lines, the most alnprep reads\n", 400},
        {"a sequence of 300 MiB in lines of 16 KiB", ">a\n", std::string((1 << 14) - 1, 'A') + "\n",
         std::size_t{300} << 20,
         "ERROR: alnprep: stream.fasta: more than 268435456 bytes (256 MiB), the most alnprep reads\n", 700},
    };
    for (const Stream& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is produced while alnprep reads it, so the run takes as long as alnprep needs
        // to reach the limit and no longer.
        const StreamRun run = readStream(c.head, c.chunk, c.total);
        EXPECT_EQ(run.status, 13);
        // The exact message shows which limit stopped the run. The status alone would not, as 13
        // stands for the other refusals too.
        EXPECT_EQ(run.out, c.message);
        // Converts MiB to KiB: for the zero bytes 100 * 1024 = 102,400 KiB, or 409,600 with the
        // sanitizer's factor of 4. A reader that stored the 1 GiB stream before judging it would
        // exceed both.
        EXPECT_LT(run.peakKiB, c.peakMiB * 1024 * scale);
    }
}

// Five sequences of 13 codons as an interleaved NEXUS file with every kind of problem that can be
// cleaned: an ambiguity code, a partial gap, an internal and a terminal stop codon, an all-gap
// column and gaps that stay (the sampler then needs an indel prior).
const std::string kRawNexus =
    "#NEXUS\n"
    "BEGIN DATA;\n"
    "  DIMENSIONS NTAX=5 NCHAR=39;\n"
    "  FORMAT DATATYPE=DNA MISSING=? GAP=- INTERLEAVE;\n"
    "MATRIX\n"
    "  'Seq A'  ATGAAACCCGGGTTTCAT---\n"
    "  'Seq B'  ATGAAGCCTGGATTCCAC---\n"
    "  'Seq C'  ATGAGACCCGGGTTTCAY---\n"
    "  'Seq D'  ATAAAACCAGGCTTTCAT---\n"
    "  'Seq E'  ATGAAACC-GGGTTCCAT---\n"
    "\n"
    "  'Seq A'  GAAAAAGCTCTTGCATAA\n"
    "  'Seq B'  GAGAAGGCACTCGCCTAA\n"
    "  'Seq C'  GAAAAGGCTTGAGCTTAG\n"
    "  'Seq D'  GAA---GCGCTAGCATGA\n"
    "  'Seq E'  GAGAAAGCTCTTGCGTAA\n"
    ";\n"
    "END;\n";

// Works through one folder in which each program reads what an earlier one wrote: alnprep cleans
// the raw file, alnprep checks its own copy, then ldpermtest and the sampler read that copy. The
// order of the steps therefore matters, and a change to kRawNexus changes the numbers expected in
// each of them.
TEST(AlnprepProgram, CleanedFileRunsThroughLdpermtestAndTheSampler) {
    testsupport::TempDir dir;
    dir.write("raw.nex", kRawNexus);
    const testsupport::ProgramResult raw = testsupport::runProgram("alnprep", {"raw.nex"}, dir.path());
    // Without --out, problems make the run end with 13 even though they can be cleaned. It leaves
    // no clean.fasta behind, so the next run needs no --overwrite.
    EXPECT_EQ(raw.status, 13) << raw.out;
    const testsupport::ProgramResult prep =
        testsupport::runProgram("alnprep", {"raw.nex", "--out", "clean.fasta"}, dir.path());
    // ASSERT, because the remaining steps read clean.fasta and would only add misleading failures
    // if it were not there.
    ASSERT_EQ(prep.status, 0) << prep.out;
    // 13 codons less the 5 dropped leave 8, or 24 bases in each sequence. Seq A loses CCC, CAT,
    // '---', CTT and TAA although most of these are sound codons: a column goes for the sake of
    // one bad sequence. The blank in each name becomes '_'.
    EXPECT_EQ(testsupport::TempDir::read(dir.file("clean.fasta")),
              ">Seq_A\nATGAAAGGGTTTGAAAAAGCTGCA\n"
              ">Seq_B\nATGAAGGGATTCGAGAAGGCAGCC\n"
              ">Seq_C\nATGAGAGGGTTTGAAAAGGCTGCT\n"
              ">Seq_D\nATAAAAGGCTTTGAA---GCGGCA\n"
              ">Seq_E\nATGAAAGGGTTCGAGAAAGCTGCG\n");

    // Sites 2 (partial gap), 5 (ambiguity), 6 (all gaps), 10 (internal stop) and 12 (terminal stops)
    // are gone; the gap of Seq D at site 8 stays.
    EXPECT_EQ(
        testsupport::TempDir::read(dir.file("clean.map.tsv")),
        "site\tcodon\toriginal_site\toriginal_codon\toriginal_nucleotide\n0\t1\t0\t1\t1\n1\t2\t1\t2\t4\n"
        "2\t3\t3\t4\t10\n3\t4\t4\t5\t13\n4\t5\t7\t8\t22\n5\t6\t8\t9\t25\n6\t7\t9\t10\t28\n"
        "7\t8\t11\t12\t34\n");

    // The cleaned copy must be ready as it is.
    const testsupport::ProgramResult again = testsupport::runProgram("alnprep", {"clean.fasta"}, dir.path());
    // Status 0 without --out means that nothing is left to clean. The '---' of Seq D, now at site
    // 5, is no obstacle, because a gap of a whole codon is allowed.
    EXPECT_EQ(again.status, 0) << again.out;

    const testsupport::ProgramResult ld =
        testsupport::runProgram("ldpermtest", {"clean.fasta", "99"}, dir.path());
    // The 5 segregating sites expected below are nucleotide columns 3, 5, 6, 12 and 15 of the
    // clean file, which have two bases each. Columns 9, 21 and 24 vary too, but with three or four
    // bases, and are not counted.
    EXPECT_EQ(ld.status, 0) << ld.out;
    // The three columns of Seq D's gap are left out of the segregating sites.
    EXPECT_EQ(ld.out.rfind("Read 5 seqs 24 bp long with 5 segregating sites\n"
                           "Left out 3 sites where a sequence has a character other than A, C, G, T or U\n",
                           0),
              0u)
        << ld.out;

    // The settings have to fit the clean file: orders lists its five sequences as 0 to 4, and the
    // indel prior is there because Seq D keeps a gap. The names FASTA and outfile are relative to
    // the folder in which the sampler is run.
    dir.write("run.ini",
              "FASTA = clean.fasta\noutfile = out.txt\nOMEGA_MODEL = variable\nRHO_MODEL = variable\n"
              "oblock = 3\nrblock = 3\nmuPrior = inverse\nmuParam = 0.001, 10\nkappaPrior = inverse\n"
              "kappaParam = 0.1, 100\nomegaPrior = inverse\nomegaParam = 0.01, 100\nrhoPrior = inverse\n"
              "rhoParam = 0.001, 10\nindelPrior = inverse\nindelParam = 0.001, 10\nnorders = 1\n"
              "orders = 0,1,2,3,4\nniter = 50\nthinning = 10\nseed = -5\ncoutput = false\n");
    const testsupport::ProgramResult chain = testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
    // The sampler stops on a stop codon or a triplet it cannot read, so a normal end shows that
    // the cleaning left neither.
    EXPECT_EQ(chain.status, 0) << chain.out;
    // Looks for the word as well as the status, so an error that is printed while the program
    // still exits with 0 fails the test too.
    EXPECT_EQ(chain.out.find("ERROR"), std::string::npos) << chain.out;
    // The sampler gives this warning when it takes a codon with a partial gap as an indel. The raw
    // file has one, CC- of Seq E at site 2, and its column must be gone from the clean copy.
    EXPECT_EQ(chain.out.find("WARNING: vellaKor::dnaToCodons()"), std::string::npos) << chain.out;
    // The name comes from the outfile setting above.
    const std::string rows = testsupport::TempDir::read(dir.file("out.txt"));
    std::size_t lines = 0;
    // Counts line ends, so the last row is included only if the sampler finished it with one.
    for (char c : rows) lines += c == '\n' ? 1 : 0;
    // With niter 50 and thinning 10, the rows are 50 / 10 = 5 plus the one for iteration 0.
    // Changing either setting changes this count.
    EXPECT_EQ(lines, 1u + 6u);  // the heading and iterations 0, 10, ..., 50
    // The omega columns are numbered by site from 0, so 8 codons give omega0 to omega7. This line
    // shows that the last site is there, the next that no ninth one is: the sampler used the
    // cleaned length, not the 13 codons of the raw file.
    EXPECT_NE(rows.find("omega7"), std::string::npos);
    EXPECT_EQ(rows.find("omega8"), std::string::npos);
}

}  // namespace
