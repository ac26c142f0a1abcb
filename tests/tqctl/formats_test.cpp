// What strangers send: magnet links, torrents, and texts that must not reach a terminal as they stand.
#include "base/text.h"
#include "formats/exchange.h"
#include "formats/magnet.h"
#include "formats/torrent.h"
#include "options/selection.h"

#include <clocale>
#include <cmath>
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

TEST(Text, PasswordsAreHiddenWhereverTheyStand) {
    using tqctl::without_passwords;
    for (const char *password : {"secret", "se:cr@et", "se/cr?et", "s#e&c"}) {
        EXPECT_EQ(without_passwords("ftp://anna:" + std::string(password) + "@host/file"),
                  "ftp://anna:********@host/file");
    }
    for (const auto &[text, shown] : {
             std::pair{"a http://u:p@h/ b\nudp://v:q@i", "a http://u:********@h/ b\nudp://v:********@i"},
             {"magnet:?tr=http%3A%2F%2Fu%3Ap%40h&dn=a:b@c&tr=udp%3a%2f%2ft",
              "magnet:?tr=http%3A%2F%2Fu%3A********%40h&dn=a:b@c&tr=udp%3a%2f%2ft"},
             {"http://t/announce?passkey=1&a=2&Auth_Token=3#f",
              "http://t/announce?passkey=********&a=2&Auth_Token=********#f"},
             {"http://t/?&token=abc&a", "http://t/?&token=********&a"},
             {"magnet:?tr=http%3A%2F%2Ft%3Ftoken%3Dabc&dn=x", "magnet:?tr=http%3A%2F%2Ft%3Ftoken%3D********&dn=x"},
         }) {
        EXPECT_EQ(without_passwords(text), shown);
    }
    EXPECT_EQ(without_passwords("http://u:p@h/?token=x", ""), "http://u:@h/?token=");
    for (const char *safe : {"http://host:80/a", "ftp://anna@host:21/", "anna:secret@host", "http://", "://", "",
                             "http://h?a=b&c", "a%4", "http://anna:@h"}) {
        EXPECT_EQ(without_passwords(safe), safe);
    }
}

TEST(Text, IsFittedByItsWidthOnATerminal) {
    setlocale(LC_CTYPE, "C.UTF-8");
    EXPECT_EQ(tqctl::width_of("a\xe6\x97\xa5z"), 4U);
    EXPECT_EQ(tqctl::width_of("\xcd\xb8"), 1U); // no character yet
    EXPECT_EQ(tqctl::fitted("\xe6\x97\xa5\xe6\x9c\xac", 3), "\xe6\x97\xa5 ");
    EXPECT_EQ(tqctl::fitted("12", 4, true), "  12");
    EXPECT_EQ(tqctl::human_bytes(1023), "1023 B");
    EXPECT_EQ(tqctl::human_bytes(1024), "1.0 KiB");
    EXPECT_EQ(tqctl::human_bytes(1048575), "1.0 MiB");
    EXPECT_EQ(tqctl::human_bytes(-5000000000), "-4.7 GiB");
    EXPECT_EQ(tqctl::human_bytes(INT64_MAX), "8.0 EiB");
}

TEST(Torrent, WhatIsNoneIsAFaultWithoutATrace) {
    const std::string rest = "12:piece lengthi1e6:pieces20:01234567890123456789e";
    const auto torrent = [&](const std::string &info) { return tqctl::read_torrent("d4:infod" + info + rest + "e"); };
    ASSERT_EQ(torrent("6:lengthi3e4:name1:a").fault, nullptr);
    EXPECT_EQ(torrent("6:lengthi3e4:name1:a").torrent.hash, "1a400fedb5b77a322498c5506aeb5623f2b71142");
    EXPECT_EQ(torrent("5:filesld6:lengthi3e4:pathl1:b1:ceee4:name1:a").torrent.files.at(0).path, "a/b/c");
    for (const char *info :
         {"6:lengthi-3e4:name1:a", "6:lengthi3e4:name2:..", "6:lengthi3e4:name3:a/b",
          "6:lengthi3e4:name0:", "6:lengthi3e4:name1:.", "6:lengthi3e", "4:name1:a",
          "5:filesld6:lengthi3e4:pathl2:..1:ceee4:name1:a", "6:lengthi3e4:name9:a", "6:length3:abc4:name1:a",
          "5:filesld6:lengthi9223372036854775807e4:pathl1:beed6:lengthi1e4:pathl1:ceee4:name1:a"}) {
        EXPECT_NE(torrent(info).fault, nullptr) << info;
    }
    for (const std::string &bytes : {""s, "d"s, "i1e"s, "d4:infoi1ee"s, "de"s, std::string(100, 'l'), "d1:ae"s}) {
        EXPECT_NE(tqctl::read_torrent(bytes).fault, nullptr) << bytes;
    }
}

TEST(Exchange, EveryValueComesBackAsItWas) {
    const std::vector<tqctl::ExportedCell> cells{tqctl::Cell(),
                                                 tqctl::Cell(INT64_MIN),
                                                 tqctl::Cell(2.5),
                                                 tqctl::Cell(HUGE_VAL),
                                                 tqctl::Cell(-HUGE_VAL),
                                                 tqctl::Cell("\xe6\x97\xa5\0"s),
                                                 tqctl::Cell("\xff"s),
                                                 tqctl::Cell(tqctl::Blob{"\0\xab"s}),
                                                 tqctl::Masked{"http://h/"}};
    const auto text = tqctl::export_start(true) +
                      tqctl::table_start(true, "T", 7, std::vector<std::string>(cells.size(), "c")) +
                      tqctl::row_text(true, cells) + tqctl::table_end() + tqctl::export_end();
    const auto read = tqctl::read_export(text);
    EXPECT_TRUE(read.masked);
    ASSERT_EQ(read.tables.size(), 1U);
    EXPECT_EQ(read.tables[0].last_id, 7);
    ASSERT_EQ(read.tables[0].rows.size(), 1U);
    EXPECT_EQ(read.tables[0].rows[0], cells);
}

TEST(Exchange, AnythingElseIsRefused) {
    const std::string start = R"({"format": "tqctl export", "version": 1, "passwords": "kept", "tables": [)";
    const auto value = [&](const std::string &json) {
        return start + R"({"table": "T", "last_id": 1, "columns": ["c"], "rows": [[)" + json + "]]}]}";
    };
    EXPECT_NO_THROW(tqctl::read_export(value("1")));
    for (const char *json :
         {"[]", "true", "{}", R"({"blob": "0"})", R"({"blob": "0g"})", R"({"blob": 1})", R"({"real": "nan"})",
          R"({"masked": 1})", R"({"other": ""})", "9223372036854775808", "", "1, 2", R"({"blob": "", "text": ""})"}) {
        EXPECT_THROW(tqctl::read_export(value(json)), tqctl::FormatError) << json;
    }
    const std::string table = R"({"table": "T", "last_id": 1, "columns": [], "rows": []})";
    for (const std::string &json :
         {"[]"s, "{}"s, R"({"format": 1})"s, start + "1]}", start + table + "," + table + "]}",
          start + R"({"table": 1}]})", start + R"({"table": "T", "last_id": 1.5}]})",
          start + R"({"table": "T", "last_id": 1, "columns": {}}]})"}) {
        EXPECT_THROW(tqctl::read_export(json), tqctl::FormatError) << json;
    }
}

TEST(Selection, IdentifiersRangesAndAll) {
    using Ranges = std::vector<tqctl::IdentifierRange>;
    EXPECT_EQ(tqctl::read_selection("3").value(), (Ranges{{3, 3}}));
    EXPECT_EQ(tqctl::read_selection("9,2,3-4").value(), (Ranges{{9, 9}, {2, 2}, {3, 4}}));
    EXPECT_EQ(tqctl::read_selection("all").value(), (Ranges{{0, 2147483647}}));
}

TEST(Selection, AnythingElseIsNone) {
    for (const char *text :
         {"", ",", "1,", "-1", "1-", "7-3", "1-2-3", "x", "all-", "1 2", "+1", "2147483648", "0x1"}) {
        EXPECT_FALSE(tqctl::read_selection(text)) << text;
    }
}

} // namespace
