// dvrescomp -o <output.cpp> <script>...: compiles the resource scripts into the C++ string
// table. Prints "file:line: message" for every fault and exits with 1 without writing.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "buildtools/rescomp/rescomp.h"

// Status 2 means a wrong command line and 1 any other failure. A script that cannot be opened ends
// the run at once, before the diagnostics gathered so far are printed. A "-o" with nothing after
// it is taken as a script name.
int main(int argc, char** argv) {
    std::string output;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else {
            inputs.push_back(a);
        }
    }
    if (output.empty() || inputs.empty()) {
        std::cerr << "usage: dvrescomp -o <output.cpp> <script>...\n";
        return 2;
    }
    ResCompScript script;
    std::vector<ResCompDiag> diags;
    bool ok = true;
    for (const std::string& in : inputs) {
        std::ifstream f(in, std::ios::binary);
        if (!f) {
            std::cerr << in << ": cannot be read\n";
            return 1;
        }
        std::stringstream ss;
        ss << f.rdbuf();
        // The call stands left of && so that a script is still parsed after an earlier one failed,
        // and one run reports the faults of them all.
        ok = ResCompParse(in, ss.str(), &script, &diags) && ok;
    }
    ResCompTable table;
    if (ok) ok = ResCompBuild(script, &table, &diags);
    for (const ResCompDiag& d : diags) std::cerr << ResCompFormatDiag(d) << "\n";
    if (!ok) return 1;
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << ResCompEmitCpp(table);
    out.close();
    // Closing first flushes the buffer, so a write that fails late, as on a full disk, shows in
    // the stream state here.
    if (!out) {
        std::cerr << output << ": cannot be written\n";
        return 1;
    }
    return 0;
}
