// duvasm: builds a DUV file from its text form (the form duvdump prints).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "cli/standard_options.h"
#include "duvtext/duv_text.h"

namespace {

void usage(std::FILE* out) {
    std::fputs("usage: duvasm TEXT -o FILE\n"
               "Assembles TEXT, a DUV drawing in the text form that duvdump prints, into the\n"
               "binary file FILE. TEXT may be - for standard input.\n"
               "  -h, --help  print this text\n"
               "  --version   print the version\n",
               out);
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = duvtools::standardOption(argc, argv, "duvasm", usage)) return *status;
    if (argc != 4 || std::strcmp(argv[2], "-o") != 0) {
        usage(stderr);
        return 2;
    }
    const std::string source = argv[1];
    std::string text;
    std::filesystem::path baseDir = ".";
    if (source == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin.rdbuf()), {});
    } else {
        std::ifstream in(source, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "duvasm: cannot open %s\n", source.c_str());
            return 2;
        }
        text.assign(std::istreambuf_iterator<char>(in), {});
        baseDir = std::filesystem::path(source).parent_path();
    }
    const duvtext::AssembleResult result = duvtext::assembleDuv(text, baseDir);
    if (!result.ok()) {
        std::fprintf(stderr, "duvasm: %s: %s\n", source.c_str(), result.error.c_str());
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result.bytes.data()),
              static_cast<std::streamsize>(result.bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "duvasm: cannot write %s\n", argv[3]);
        return 2;
    }
    return 0;
}
