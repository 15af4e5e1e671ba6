// duvconvert as people run it: exit status, messages, standard input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "duvtext/duv_text.h"

namespace {

struct Outcome {
    int status;
    std::string output;  // standard error and standard output
};

Outcome run(const std::string& arguments) {
    const std::string command = std::string(DUVCONVERT) + " " + arguments + " 2>&1";
    Outcome r{-1, {}};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) r.output += buffer;
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class Duvconvert : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("duvconvert-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& text, const std::string& name) {
        const duvtext::AssembleResult file = duvtext::assembleDuv(text);
        EXPECT_TRUE(file.ok()) << file.error;
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes.data()),
                   static_cast<std::streamsize>(file.bytes.size()));
        return path(name);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name));
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path dir_;
};

const char* const kDrawing =
    "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 612 792\nLineWidth 2\nEnd\n";

TEST_F(Duvconvert, WritesTheTraceAndExitsZero) {
    const std::string input = write(kDrawing, "in.duv");
    const Outcome r = run(input + " -o " + path("out.trace"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");  // standard error is not a terminal: no progress bar
    const std::string trace = read("out.trace");
    EXPECT_NE(trace.find("CgiLineWidth 4\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("CgiEndPicture\n"), std::string::npos);
}

TEST_F(Duvconvert, ReadsStandardInputInMemory) {
    const std::string input = write(kDrawing, "in.duv");
    const Outcome r = run("- -o " + path("stdin.trace") + " < " + input);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(read("stdin.trace").find("CgiLineWidth 4\n"), std::string::npos);
}

TEST_F(Duvconvert, FailureNamesTheCodeAndItsMeaning) {
    const std::string input = write("header \"<NOT A DRAWING>\"\nbytes <0000000000000000>\n", "bad.duv");
    const Outcome r = run(input + " -o " + path("bad.trace") + " --device null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "duvconvert: " + input + ": code -23: the input is not a DUV file\n");
}

TEST_F(Duvconvert, BadUsage) {
    EXPECT_EQ(run("").status, 2);
    EXPECT_EQ(run("in.duv").status, 2);  // no output
    EXPECT_EQ(run("in.duv -o out --device paper").status, 2);
    const Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage: duvconvert INPUT -o OUTPUT"), std::string::npos);
}

}  // namespace
