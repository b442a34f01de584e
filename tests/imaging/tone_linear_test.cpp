// Straight-line tone tables: the form found for a table reproduces all 256 entries, darkening
// tables are found, other tables are not forced into a form, and the AVX2 loop gives the table's
// bytes on random data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "imaging/tone_linear.h"
#include "tests/test_support.h"

namespace {

using imaging::tone_detail::find_linear_form;
using imaging::tone_detail::linear_bytes_avx2;
using imaging::tone_detail::linear_value;
using imaging::tone_detail::LinearForm;
using test_support::Bytes;
using test_support::Image;

// The table adjust_brightness uses for amount, read off an image holding every byte value.
Bytes brightness_table(double amount) {
    Bytes values(256 * 3);
    for (int i = 0; i < 256 * 3; ++i) values[i] = static_cast<std::uint8_t>(i / 3);
    Image ramp(test_support::make_image(256, 1, 3, values));
    imaging::adjust_brightness_in_place(ramp.get(), amount);
    const Bytes out = test_support::bytes_of(ramp.get());
    Bytes table(256);
    for (int i = 0; i < 256; ++i) table[i] = out[i * 3];
    return table;
}

void expect_form_matches(const Bytes& table, const LinearForm& form) {
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(linear_value(form, static_cast<std::uint8_t>(v)), table[v]) << "entry " << v;
}

TEST(ToneLinear, EveryDarkeningTableHasAFormThatGivesAllItsEntries) {
    for (double amount = -100.0; amount <= 0.0; amount += 0.25) {
        const Bytes table = brightness_table(amount);
        LinearForm form{};
        ASSERT_TRUE(find_linear_form(table.data(), &form)) << "amount " << amount;
        expect_form_matches(table, form);
    }
}

TEST(ToneLinear, OtherTablesGetNoFormOrAnExactOne) {
    int found = 0;
    for (int trial = 0; trial < 300; ++trial) {
        Bytes table = test_support::random_bytes(256, 100 + trial);
        if (trial % 2) std::sort(table.begin(), table.end());  // monotone, almost never a line
        if (trial % 3 == 0) table = brightness_table(20.0 + trial);  // clipped at 255
        LinearForm form{};
        if (find_linear_form(table.data(), &form)) {
            ++found;
            expect_form_matches(table, form);
        }
    }
    EXPECT_LT(found, 300);
}

TEST(ToneLinear, Avx2LoopGivesTheTablesBytes) {
    if (!imaging::detail::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    for (double amount : {-2.0, -37.5, -99.0, 0.0}) {
        const Bytes table = brightness_table(amount);
        LinearForm form{};
        ASSERT_TRUE(find_linear_form(table.data(), &form));
        for (std::int64_t n : {0, 1, 31, 32, 33, 95, 4099}) {
            Bytes bytes = test_support::random_bytes(std::size_t(n) + 2, std::uint32_t(n));
            Bytes expected = bytes;
            for (std::int64_t i = 1; i <= n; ++i) expected[i] = table[expected[i]];
            linear_bytes_avx2(bytes.data() + 1, n, form);
            ASSERT_EQ(bytes, expected) << "amount " << amount << ", " << n << " bytes";
        }
    }
}

}  // namespace
