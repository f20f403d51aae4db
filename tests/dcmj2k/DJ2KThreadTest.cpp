// The codec registration is process-wide: conversions on several threads at once share it.
#include "J2kTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace j2ktest;

namespace {

// Each of four threads registers the codecs and runs four encode and decode rounds on its own
// image, all at the same time. The main thread checks the shared failure count only after the
// joins.
TEST(Threads, FourThreadsConvertAtOnce)
{
    // Each thread converts a different layout. In field order these are 16-bit signed mono with 2
    // frames, 8-bit RGB with planar configuration 1, 8-bit mono with 3 frames, and 16-bit RGB.
    const ImageSpec specs[4] = {
        {"Mono16", 64, 64, 1, 16, 16, true, 0, 2, "MONOCHROME2"},
        {"Rgb8", 40, 30, 3, 8, 8, false, 1, 1, "RGB"},
        {"Mono8", 50, 70, 1, 8, 8, false, 0, 3, "MONOCHROME2"},
        {"Rgb16", 20, 20, 3, 16, 16, false, 0, 1, "RGB"},
    };
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
    {
        // t is captured by value because the loop variable moves on before the thread runs. specs
        // and failures are shared by reference.
        threads.emplace_back([&, t] {
            // Every thread registers; only the first registration takes effect.
            DJ2KDecoderRegistration::registerCodecs();
            DJ2KEncoderRegistration::registerCodecs();
            for (unsigned round = 0; round < 4; ++round)
            {
                // The seed t * 10 + round gives every thread and round its own pixels; for
                // example, thread 2 in round 3 uses seed 23.
                auto file = MakeImage(specs[t], t * 10 + round);
                DcmDataset* ds = file->getDataset();
                const auto expected = NativePixels(ds);
                DJ2KRepresentationParameter lossy(8);
                // Rounds 0 and 2 are lossless and must come back byte-identical. Rounds 1 and 3
                // are lossy with parameter 8 and are compared by size only.
                const bool lossless = round % 2 == 0;
                bool ok = lossless ? ds->chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr).good()
                                   : ds->chooseRepresentation(EXS_JPEG2000, &lossy).good();
                // Dropping every other representation forces the following choose to decode the
                // JPEG 2000 data rather than return the cached native original.
                ds->removeAllButCurrentRepresentations();
                ok = ok && ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good();
                const auto decoded = NativePixels(ds);
                ok = ok && decoded.size() == expected.size() && (!lossless || decoded == expected);
                if (!ok)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    DJ2KDecoderRegistration::cleanup();
    DJ2KEncoderRegistration::cleanup();
    EXPECT_EQ(failures.load(), 0);
    // After cleanup, neither registration reports itself registered, although four threads
    // registered.
    EXPECT_FALSE(DJ2KDecoderRegistration::isRegistered());
    EXPECT_FALSE(DJ2KEncoderRegistration::isRegistered());
}

} // namespace
