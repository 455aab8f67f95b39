// Sample rates the instrument does not serve change nothing: the toolkit and
// the effect keep the previous rate, and resuming uses it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FakeToolkit.h"
#include "ScriptedHost.h"
#include "vst2/VST2WrapperEffect.h"

namespace {

// Sets 48000 Hz on a wrapper built over a FakeToolkit, then offers rates outside the served range.
// It checks that neither the toolkit nor the wrapper moves off 48000 and that resuming keeps that
// rate. After suspending again, both ends of the range are accepted.
FakeToolkit* made = nullptr;
// Keeps a pointer to the toolkit the entry asks for, so the test can read what the wrapper told
// it.
PluginInterface* makeToolkit() { return made = new FakeToolkit(); }

TEST(Vst2Rates, UnservedRatesKeepThePreviousOne) {
    ScriptedHost host;
    AEffect* effect = VST2WrapperEffect::createEffect(ScriptedHost::callback, makeToolkit);
    ASSERT_NE(effect, nullptr);
    auto* wrapper = static_cast<AudioEffect*>(effect->object);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    const float refused[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(), 0.0f,
                             -44100.0f, 1.0f, 7999.0f, 768001.0f, 1.0e7f};
    for (float rate : refused) {
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, rate);
        EXPECT_EQ(made->rate, 48000.0f) << rate;
        EXPECT_EQ(wrapper->getSampleRate(), 48000.0f) << rate;
    }
    // One set in all, the first 48000, so no refused rate ever reached the toolkit.
    EXPECT_EQ(made->rateSets, 1);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_EQ(made->rate, 48000.0f);

    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    // Both ends are served, so the range is inclusive: 8000 and 768000 pass, where 7999 and 768001
    // did not.
    for (float edge : {8000.0f, 768000.0f}) {
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, edge);
        EXPECT_EQ(made->rate, edge);
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
