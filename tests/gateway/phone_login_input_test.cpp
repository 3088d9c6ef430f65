#include "core/gateway/phone_login_input.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

struct NormalizeCase {
    const char* input;
    const char* expected; // nullptr: no result
};

TEST(PhoneLoginInputTest, NormalizeTable)
{
    const NormalizeCase cases[] = {
        {"13812345678", "+8613812345678"},
        {"+86-138-1234-5678", "+8613812345678"},
        {" 138 1234 5678 ", "+8613812345678"},
        {"+86 138 1234 5678", "+8613812345678"},
        {"19912345678", "+8619912345678"},
        {"8613812345678", nullptr},       // 86 without the plus
        {"008613812345678", nullptr},     // 0086
        {"12812345678", nullptr},         // second digit 2
        {"1381234567", nullptr},          // ten digits
        {"138\t1234\t5678", nullptr},     // tabs are not removed
        {"+86+8613812345678", nullptr},   // only one leading +86 goes
        {"13812345678\n", nullptr},       // a trailing line feed is not a number
        {"１３８１２３４５６７８", nullptr}, // full-width digits
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto result = PhoneLoginInput::normalize(QString::fromUtf8(c.input));
        if (c.expected) {
            ASSERT_TRUE(result.has_value()) << c.input;
            EXPECT_EQ(*result, QString::fromUtf8(c.expected)) << c.input;
        } else {
            EXPECT_FALSE(result.has_value()) << c.input;
        }
    }
}

TEST(PhoneLoginInputTest, ValidCodeTable)
{
    const std::pair<const char*, bool> cases[] = {
        {"012345", true},  {"12345", false},   {"1234567", false}, {" 123456", false},
        {"12345a", false}, {"１２３４５６", false}, {"", false},
    };
    for (const auto& [code, valid] : cases)
        EXPECT_EQ(PhoneLoginInput::validCode(QString::fromUtf8(code)), valid) << code;
}

} // namespace
} // namespace vesk
