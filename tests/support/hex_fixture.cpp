// Annotated hex fixtures; see hex_fixture.h.
#include "tests/support/hex_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/test_paths.h"

// Reads line by line and word by word, appending to one buffer, so the bytes come out in file
// order whatever the line layout.
std::vector<uint8_t> HexFixtureLoad(const std::string& relativePath,
                                    const std::map<std::string, std::vector<uint8_t>>& splices) {
    std::ifstream in(dvtest::SourcePath(relativePath));
    EXPECT_TRUE(in.good()) << relativePath;
    std::vector<uint8_t> out;
    std::string line;
    while (std::getline(in, line)) {
        // Without a "#", find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string w;
        while (words >> w) {
            if (w[0] == '*') {
                // "*16" grows the buffer by 16 zero bytes.
                out.resize(out.size() + std::stoul(w.substr(1)), 0);
            } else if (w[0] == '@') {
                const auto it = splices.find(w.substr(1));
                EXPECT_NE(it, splices.end()) << relativePath << ": no splice " << w;
                // EXPECT_NE records the failure but does not return, so the end iterator must be
                // kept from being dereferenced here.
                if (it != splices.end())
                    out.insert(out.end(), it->second.begin(), it->second.end());
            } else {
                size_t used = 0;
                const unsigned long v = std::stoul(w, &used, 16);
                // "4x" stops after one character and "1ff" is 511, so both fail the test.
                EXPECT_TRUE(used == w.size() && v < 256) << relativePath << ": " << w;
                out.push_back(uint8_t(v));
            }
        }
    }
    return out;
}
