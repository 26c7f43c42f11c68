#ifndef TESTS_SUPPORT_STRICT_TABLE_H
#define TESTS_SUPPORT_STRICT_TABLE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace testsupport {

// A tab-separated table as the strictest of the readers of data-analysis tools takes it: one heading
// row of distinct non-empty names, then rows of exactly as many fields, every field a whole finite
// number or "NA" (kept as NaN), every line ended by "\n". Anything else fails the test. With
// `namedRows` the first field of each row is a name (kept in `names`, its number NaN).
struct StrictTable {
    std::vector<std::string> head;
    std::vector<std::vector<double>> rows;
    std::vector<std::string> names;

    std::size_t column(const std::string& name) const {
        for (std::size_t c = 0; c < head.size(); ++c)
            if (head[c] == name) return c;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
};

inline std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t p = 0;
    for (;;) {
        std::size_t q = line.find('\t', p);
        fields.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
        if (q == std::string::npos) return fields;
        p = q + 1;
    }
}

inline StrictTable readStrictTable(const std::string& text, bool namedRows = false) {
    StrictTable t;
    EXPECT_FALSE(text.empty());
    if (text.empty()) return t;
    EXPECT_EQ(text.back(), '\n') << "the last line has its line end";
    EXPECT_EQ(text.find('\r'), std::string::npos);
    std::size_t p = 0;
    bool first = true;
    while (p < text.size()) {
        std::size_t q = text.find('\n', p);
        if (q == std::string::npos) q = text.size();
        std::vector<std::string> fields = splitTabs(text.substr(p, q - p));
        p = q + 1;
        if (first) {
            t.head = fields;
            for (std::size_t a = 0; a < fields.size(); ++a) {
                EXPECT_FALSE(fields[a].empty()) << "heading " << a;
                for (std::size_t b = a + 1; b < fields.size(); ++b) EXPECT_NE(fields[a], fields[b]);
            }
            first = false;
            continue;
        }
        EXPECT_EQ(fields.size(), t.head.size()) << "row " << t.rows.size() + 1;
        std::vector<double> row;
        for (const std::string& f : fields) {
            if (namedRows && row.empty()) {
                EXPECT_FALSE(f.empty());
                t.names.push_back(f);
                row.push_back(std::numeric_limits<double>::quiet_NaN());
                continue;
            }
            if (f == "NA") {
                row.push_back(std::numeric_limits<double>::quiet_NaN());
                continue;
            }
            char* end = nullptr;
            double v = std::strtod(f.c_str(), &end);
            EXPECT_TRUE(!f.empty() && end == f.c_str() + f.size() && std::isfinite(v))
                << "field \"" << f << "\" of row " << t.rows.size() + 1;
            row.push_back(v);
        }
        t.rows.push_back(row);
    }
    return t;
}

}  // namespace testsupport

#endif
