// What strangers send: magnet links, and names that must not reach a terminal as they stand.
#include "magnet.h"
#include "selection.h"
#include "text.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using tqctl::Charset;
using tqctl::escaped;
using tqctl::read_magnet;

const std::string hash = "0123456789abcdef0123456789abcdef01234567";
const std::string xt = "xt=urn:btih:" + hash;

TEST(Magnet, NameIsDecoded) {
    for (const auto &[dn, name] : {std::pair{"a%20b+c%2Bd%26e%3d", "a b c+d&e="},
                                   {"%4", "%4"},
                                   {"%zz%4x%%41", "%zz%4x%A"},
                                   {"a=b?c#d", "a=b?c#d"},
                                   {"%e6%97%a5", "\xe6\x97\xa5"},
                                   {"first&dn=second", "first"}}) {
        EXPECT_EQ(read_magnet("magnet:?" + xt + "&dn=" + dn).magnet.name, name);
    }
}

TEST(Magnet, HashIsFoundWhereverItStands) {
    for (const std::string &link : {
             "magnet:?" + xt,
             "MAGNET:?dn=x&" + xt,
             "magnet:?&&=&a&" + xt + "&",
             "magnet:?xt=urn:sha1:ABC&" + xt,
             "magnet:?xt.1=urn:btmh:1220ff&xt.2=URN:BTIH:"s + "0123456789ABCDEF0123456789ABCDEF01234567",
             "magnet:?xt=urn%3Abtih%3A" + hash,
             "magnet:?xt=urn:btih:short&" + xt,
             "magnet:?" + xt + "&xt=urn:btih:ffffffffffffffffffffffffffffffffffffffff",
             "magnet:?xt=urn:btih:aerukz4jvpg66ajdivtytk6n54asgrlh"s,
         }) {
        const auto reading = read_magnet(link);
        EXPECT_EQ(reading.fault, nullptr) << link;
        EXPECT_EQ(reading.magnet.hash, hash) << link;
    }
}

TEST(Magnet, LinkWithoutUsableHashIsAFault) {
    for (const std::string &link :
         {""s, "magnet"s, "magnet:"s, "magnet:?"s, xt, "magnet:?xt=" + hash, "magnet:?dn=" + xt, "magnet:?xt"s,
          "magnet:?xt=urn:btih:"s, "magnet:?XT=urn:btih:" + hash, "magnet:?xt=urn:btih:" + hash + "0",
          "magnet:?xt=urn:btih:g" + hash.substr(1), "magnet:?xt=urn:btih:aerukz4jvpg66ajdivtytk6n54asgrl1"s,
          "magnet:?" + xt + "%00", "magnet:?" + xt + "&dn=a%00b"}) {
        const auto reading = read_magnet(link);
        EXPECT_NE(reading.fault, nullptr) << link;
        EXPECT_EQ(reading.magnet.hash, "") << link;
    }
}

TEST(Text, WhatIsSafeStaysAsItIs) {
    const std::string safe = "It's \"fine\" ~ \xc2\xa0 \xe6\x97\xa5 \xf0\x9f\x8e\xac \xf4\x8f\xbf\xbf";
    EXPECT_EQ(escaped(safe, Charset::utf8), safe);
    EXPECT_EQ(escaped("It's ~", Charset::ascii), "It's ~");
}

TEST(Text, WhatSteersATerminalIsWrittenOut) {
    EXPECT_EQ(escaped("\0\a\n\r\t\x1b[2J\x7f\\"s, Charset::utf8), R"(\x00\x07\n\r\t\x1b[2J\x7f\\)");
    EXPECT_EQ(escaped("\xc2\x80\xc2\x9b\xc2\x9f", Charset::utf8), R"(\u0080\u009b\u009f)");
    EXPECT_EQ(escaped("\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9", Charset::utf8),
              R"(\u202a\u202e\u2066\u2069)");
    EXPECT_EQ(escaped("\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xa8\xe2\x80\xa9", Charset::utf8),
              R"(\u061c\u200e\u200f\u2028\u2029)");
}

TEST(Text, BytesThatAreNotUtf8AreWrittenOutOneByOne) {
    for (const auto charset : {Charset::utf8, Charset::ascii}) {
        EXPECT_EQ(escaped("\x80\x9b\xff", charset), R"(\x80\x9b\xff)");
        EXPECT_EQ(escaped("\xe6\x97", charset), R"(\xe6\x97)");                 // ends too early
        EXPECT_EQ(escaped("\xe6\x97X", charset), R"(\xe6\x97X)");               // broken off
        EXPECT_EQ(escaped("\xc0\x9b", charset), R"(\xc0\x9b)");                 // overlong ESC
        EXPECT_EQ(escaped("\xe0\x80\x9b", charset), R"(\xe0\x80\x9b)");         // overlong ESC
        EXPECT_EQ(escaped("\xed\xa0\x80", charset), R"(\xed\xa0\x80)");         // surrogate
        EXPECT_EQ(escaped("\xf4\x90\x80\x80", charset), R"(\xf4\x90\x80\x80)"); // beyond Unicode
    }
}

TEST(Text, AsciiHasAnEscapeForEveryCharacter) {
    EXPECT_EQ(escaped("\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xac", Charset::ascii), R"(\u00e9 \u65e5 \U0001f3ac)");
}

TEST(Text, PasswordOfAnAddressIsHidden) {
    const auto hidden = [](const std::string &login) {
        return tqctl::without_password("ftp://" + login + "host/a:b@c");
    };
    for (const char *login : {"anna:secret@", "anna:@", "anna:se:cr@et@"}) {
        EXPECT_EQ(hidden(login), "ftp://anna:********@host/a:b@c");
    }
    for (const std::string address : {"http://host/a:b@c", "ftp://anna@host:21/", "http://host:80?a:b@c",
                                      "anna:secret@host", "http://", "://", ""}) {
        EXPECT_EQ(tqctl::without_password(address), address);
    }
}

TEST(Selection, IdentifiersRangesAndAll) {
    const auto chosen = [](std::string_view text) {
        return selected(tqctl::read_selection(text).value(), {1, 3, 4, 8, 9});
    };
    EXPECT_EQ(chosen("3"), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(chosen("3-8"), (std::vector<std::int32_t>{3, 4, 8}));
    EXPECT_EQ(chosen("9,2,3-4,4,0-1"), (std::vector<std::int32_t>{1, 2, 3, 4, 9}));
    EXPECT_EQ(chosen("all"), (std::vector<std::int32_t>{1, 3, 4, 8, 9}));
    EXPECT_EQ(chosen("5-7"), std::vector<std::int32_t>());
    EXPECT_EQ(chosen("2147483647"), (std::vector<std::int32_t>{2147483647}));
}

TEST(Selection, AnythingElseIsNone) {
    for (const char *text :
         {"", ",", "1,", "-1", "1-", "7-3", "1-2-3", "x", "all-", "1 2", "+1", "2147483648", "0x1"}) {
        EXPECT_FALSE(tqctl::read_selection(text)) << text;
    }
}

} // namespace
