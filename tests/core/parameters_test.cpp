/*
 * Checks how parameters are registered and used. The tests cover the normalised value the host
 * sees over a plain variable, ids, names, value text and parsing, change notification, the sync
 * that later writes changes into bound variables, the linear mapping helpers, and the edges of
 * ParameterTable. The fixture gives TestPlugin a synth configuration with three parameters whose
 * plain variables are values[0..2]. From the numbers below, the first parameter spans 0 to 10 and
 * starts at 5. A change set through setParameter reaches its variable only at the next
 * syncParameters.
 */
#include "TestInstrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

class Parameters : public ::testing::Test {
protected:
    void SetUp() override { testConfig() = {propertyLines({"synth: 1"}), 3}; }
    void TearDown() override { testConfig() = {}; }
};

TEST_F(Parameters, RegisteredPlainVariableIsSeenNormalised)
{
    TestPlugin plugin;
    ASSERT_EQ(plugin.getParameterCount(), 3);
    // Plain 5 over 0 to 10 is seen as 0.5. Text is formatted with three decimals, so 0.25 reads as
    // 2.500 and 1.0 as 10.000; an unknown index such as 7 gives empty text.
    EXPECT_EQ(plugin.getParameter(0), 0.5f);
    EXPECT_EQ(plugin.getParameterDefault(0), 0.5f);
    EXPECT_EQ(plugin.values[0], 5.0f);
    EXPECT_STREQ(plugin.getParamId(1), "p1");
    EXPECT_STREQ(plugin.getParameterName(1), "Param");
    EXPECT_EQ(plugin.getParamIndexFromId("p2"), 2);
    EXPECT_EQ(plugin.getParamIndexFromVariable(&plugin.values[1]), 1);
    EXPECT_EQ(plugin.getParameterReserved(0), 0.0f);
    char text[64];
    plugin.getParamString(0, text, 0.25f);
    EXPECT_STREQ(text, "2.500");
    plugin.getParamToEdit(0, text, 1.0f);
    EXPECT_STREQ(text, "10.000");
    plugin.getParamString(7, text, 0.25f);
    EXPECT_STREQ(text, "");
}

TEST_F(Parameters, ChangesNotifyAndReachTheVariableAtTheNextSync)
{
    TestPlugin plugin;
    CallbackRecorder recorder;
    plugin.setCallback(CALLBACK_PARAMETER_CHANGED, CallbackRecorder::record, &recorder);
    ASSERT_EQ(plugin.attachParameterCounter(&plugin.values[0], &plugin.counter), 0);

    // The callback fires at once with an index-and-value payload, flags 5 and a null name. The
    // plain variable keeps 5 until the sync writes 0.8 * 10 = 8, and the counter counts that one
    // push.
    plugin.setParameter(0, 0.8f);
    ASSERT_EQ(recorder.calls.size(), 1u);
    ParameterChange change;
    ASSERT_EQ(recorder.calls[0].payload.size(), sizeof change);
    memcpy(&change, recorder.calls[0].payload.data(), sizeof change);
    EXPECT_EQ(change.index, 0);
    EXPECT_EQ(change.value, 0.8f);
    EXPECT_EQ(recorder.calls[0].flags, 5);
    EXPECT_TRUE(recorder.calls[0].nameNull);
    EXPECT_EQ(plugin.values[0], 5.0f);  // not before the sync

    plugin.syncParameters();
    EXPECT_EQ(plugin.values[0], 8.0f);
    EXPECT_EQ(plugin.counter, 1u);

    // Same value, NaN, and unknown indices say nothing.
    plugin.setParameter(0, 0.8f);
    plugin.setParameter(0, std::nanf(""));
    plugin.setParameter(3, 0.1f);
    plugin.setParameter(-1, 0.1f);
    EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(Parameters, EditTextParsesIntoTheRange)
{
    TestPlugin plugin;
    const struct {
        const char* text;
        float expected;
    } cases[] = {{"7.5", 0.75f}, {"20", 1.0f}, {"-3", 0.0f}, {"", 0.0f}, {"abc", -1.0f}, {nullptr, -1.0f},
                 {"nan", -1.0f}, {"1e300", 1.0f}};
    // Text is read as a plain value and normalised over 0 to 10: "7.5" gives 0.75, while 20 and
    // 1e300 clamp to 1 and -3 clamps to 0. Empty text gives 0. Non-numbers, null and "nan" give
    // -1, as does index 5.
    for (auto c : cases)
        EXPECT_EQ(plugin.getParamFromEdit(0, c.text), c.expected) << (c.text ? c.text : "null");
    EXPECT_EQ(plugin.getParamFromEdit(5, "1"), -1.0f);
}

TEST(ParameterTypes, DefaultsMapLinearlyAndRefuseBadCalls)
{
    float value = 0.0f;
    char text[64] = {};
    // Null value or text pointers are refused, and so is 5 as the third argument. With min equal
    // to max the call succeeds and gives 0, as unmapLinear does for an empty range or a NaN bound.
    // mapLinear puts 0.5 at the midpoint of -10 to 10, which is 0.
    EXPECT_FALSE(defaultParameterType(nullptr, text, 0, 0, 1, 1));
    EXPECT_FALSE(defaultParameterType(&value, nullptr, 0, 0, 1, 1));
    EXPECT_FALSE(defaultParameterType(&value, text, 5, 0, 1, 1));
    strcpy(text, "4");
    EXPECT_TRUE(defaultParameterType(&value, text, 2, 3, 3, 1));
    EXPECT_EQ(value, 0.0f);  // min equals max
    EXPECT_EQ(unmapLinear(5, 2, 2, 1), 0.0f);
    EXPECT_EQ(unmapLinear(5, std::nanf(""), 2, 1), 0.0f);
    EXPECT_EQ(mapLinear(0.5f, -10, 10, 1), 0.0f);
}

TEST(ParameterTable, RegistrationEdges)
{
    ParameterTable table;
    // The table takes 32 entries, handed out as indices 0 to 31 in order, and refuses a 33rd with
    // -1. A null id or name is stored as an empty string.
    float v[33] = {};
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(table.add(&v[i], nullptr, nullptr, nullptr, 0, 1, 1), i);
    EXPECT_EQ(table.add(&v[32], "x", "x", nullptr, 0, 1, 1), -1);
    EXPECT_STREQ(table[0].id, "");
    EXPECT_STREQ(table[0].name, "");

}

TEST_F(Parameters, AVariableRegisteredTwiceBindsTheLaterEntryAndIsFoundAtTheEarlier)
{
    TestPlugin plugin;
    float* shared = &plugin.values[0];
    // Registering values[0] a second time gives it index 3. Binding and the counter go to that
    // later entry, while a lookup by variable finds the earlier entry, 0.
    ASSERT_EQ(plugin.addParameter(shared, "again", "Again", nullptr, 0, 10, 1), 3);
    EXPECT_EQ(plugin.bindParameterNormalized(shared), 3);
    EXPECT_EQ(plugin.attachParameterCounter(shared, &plugin.counter), 3);
    EXPECT_EQ(plugin.getParamIndexFromVariable(shared), 0);
}

TEST(ParameterTable, NormalisedBindingHoldsTheNormalisedValue)
{
    ParameterTable table;
    float variable = 4.0f;
    // Plain 4 over 0 to 8 loads as 0.5. Binding without a plain variable turns the variable itself
    // into the normalised 0.5, so the sync then writes 0.25 into it. Binding a separate plain
    // variable gives that variable 0.25 * 8 = 2, and after setting 1.0 the normalised variable
    // holds 1 and the plain one holds 8.
    ASSERT_EQ(table.add(&variable, "v", "V", nullptr, 0, 8, 1), 0);
    EXPECT_EQ(table[0].load(), 0.5f);
    EXPECT_EQ(table.bind(&variable, nullptr), 0);  // plain turning normalised
    EXPECT_EQ(variable, 0.5f);
    EXPECT_TRUE(table.set(0, 0.25f));
    table.sync();
    EXPECT_EQ(variable, 0.25f);

    float plain = 0.0f;
    EXPECT_EQ(table.bind(&variable, &plain), 0);  // a separate plain variable
    EXPECT_EQ(plain, 2.0f);
    EXPECT_TRUE(table.set(0, 1.0f));
    table.sync();
    EXPECT_EQ(variable, 1.0f);
    EXPECT_EQ(plain, 8.0f);
}

}  // namespace
