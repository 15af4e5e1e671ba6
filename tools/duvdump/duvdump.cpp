// duvdump: lists a DUV file in the text form that duvasm reads back.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "cli/standard_options.h"
#include "duvtext/duv_text.h"

namespace {

void usage(std::FILE* out) {
    std::fputs("usage: duvdump FILE\n"
               "Prints FILE, a DUV drawing, one record per line: its name and decoded fields,\n"
               "then its offset, code and length as a comment. The listing assembles back to\n"
               "the same bytes with duvasm. Where the file stops being well-formed, a line\n"
               "\"# error: ...\" says where and why, and the exit status is 1.\n"
               "  -h, --help  print this text\n"
               "  --version   print the version\n",
               out);
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = duvtools::standardOption(argc, argv, "duvdump", usage)) return *status;
    if (argc != 2) {
        usage(stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "duvdump: cannot open %s\n", argv[1]);
        return 2;
    }
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    const duvtext::DumpResult result = duvtext::dumpDuv(file);
    std::fwrite(result.listing.data(), 1, result.listing.size(), stdout);
    for (const std::string& error : result.errors)
        std::fprintf(stderr, "duvdump: %s: %s\n", argv[1], error.c_str());
    return result.errors.empty() ? 0 : 1;
}
