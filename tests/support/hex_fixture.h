// Annotated hex fixtures (tests/docfile/data/*.hex): bytes as two-digit hex words, "#" starts a
// comment to the end of the line, "*N" stands for N zero bytes and "@name" for the bytes a test
// splices in under that name (another writer's output, such as a settings block).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The bytes of the fixture at a path relative to the source tree; a splice the map lacks, or a
// word that is not hex, fails the calling test and reads as nothing.
std::vector<uint8_t> HexFixtureLoad(
    const std::string& relativePath,
    const std::map<std::string, std::vector<uint8_t>>& splices = {});
