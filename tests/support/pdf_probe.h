// Reading printed PDF files with poppler's tools: a command's output and a field of pdfinfo.
#pragma once

#include <array>
#include <cstdio>
#include <sstream>
#include <string>

namespace plattest {

// The standard output of a shell command, or "" when it fails.
inline std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (fgets(buffer.data(), int(buffer.size()), pipe)) out += buffer.data();
        if (pclose(pipe) != 0) return "";
    }
    return out;
}

// The value of a pdfinfo field ("Pages", "Page size") of a file, or "".
inline std::string PdfInfo(const std::string& pdf, const std::string& field) {
    std::istringstream info(CommandOutput("pdfinfo \"" + pdf + "\" 2>/dev/null"));
    for (std::string line; std::getline(info, line);) {
        if (line.rfind(field + ":", 0) != 0) continue;
        const size_t v = line.find_first_not_of(' ', field.size() + 1);
        return v == std::string::npos ? "" : line.substr(v);
    }
    return "";
}

}  // namespace plattest
