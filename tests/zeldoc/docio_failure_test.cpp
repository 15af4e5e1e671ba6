// Reading compound documents with each C library file call failing in turn:
// a stream comes back whole or not at all, and nothing is left allocated
// (the sanitizer build checks).
#include <gtest/gtest.h>

#include <optional>

#include "docfixture.h"
#include "duv/zeldoc.h"
#include "duv/zelio.h"
#include "io_control.h"

namespace {

using namespace doctest;

// The stream `name` (in the storage `outer` when given) read to its end;
// nothing when the document, a lookup or a read fails.
std::optional<Bytes> readWhole(const std::string& file, const char* outer, const char* name) {
    OpenDoc doc(file);
    if (doc.root() == 0) return std::nullopt;
    const ZelHandle storage = outer != nullptr ? zelOpenStorage(doc.root(), outer) : doc.root();
    if (storage == 0) return std::nullopt;
    std::optional<Bytes> result;
    if (const ZelHandle stream = zelOpenStream(storage, name)) {
        Bytes out;
        uint8_t buffer[1000];
        int32_t got;
        while ((got = zelRead(stream, buffer, sizeof buffer)) > 0)
            out.insert(out.end(), buffer, buffer + got);
        if (got == 0) result = std::move(out);
        zelCloseStream(stream);
    }
    if (outer != nullptr) zelCloseStorage(storage);
    return result;
}

TEST(DocIoFailure, EveryFileCallFailingInTurnGivesTheStreamWholeOrNotAtAll) {
    TempPath path("io-failure.doc");
    ASSERT_TRUE(writeDocument(path.str(), {{"Small", pattern(100, 1)},
                                           {"Large", pattern(30000, 2)},
                                           {"Outer", {}},
                                           {"Outer/Leaf", pattern(5000, 3)}}));
    struct Case {
        const char* outer;
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {{nullptr, "Small", pattern(100, 1)},
                          {nullptr, "Large", pattern(30000, 2)},
                          {"Outer", "Leaf", pattern(5000, 3)}};
    int runs = 0, refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        duvtest::resetIoCount();
        ASSERT_EQ(readWhole(path.str(), c.outer, c.name), c.bytes);
        const int calls = duvtest::ioCount();
        ASSERT_GT(calls, 3);
        for (int skip = 0; skip < calls; ++skip) {
            std::optional<Bytes> got;
            {
                duvtest::IoFailure fail(skip);
                got = readWhole(path.str(), c.outer, c.name);
            }
            ++runs;
            if (got)
                EXPECT_EQ(*got, c.bytes) << "call " << skip;
            else
                ++refused;
        }
    }
    std::cout << "document file calls failing: " << runs << " runs, " << refused << " refused\n";
}

}  // namespace
