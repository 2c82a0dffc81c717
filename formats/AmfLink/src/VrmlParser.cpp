/*
 * Turns a VRML97 file into a tree of generic nodes in three stages. The file is read, and inflated
 * if need be, into one string; its header is checked; then a recursive descent parser pulls tokens
 * from a tokenizer with one token of lookahead. Tokens are views into that string, while the names
 * and values stored in nodes are copies, so the scene does not depend on the text afterwards. The
 * parse functions return false on failure, the first reason recorded is the one reported, and the
 * scene is then emptied.
 */
#include "VrmlParser.h"

#include "platform/Heap.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

namespace amflink {

// Searches in file order, so when a node sets a field twice the first entry wins, although the
// parser stores both. The pointer leads into this node's own vector and holds only while the node
// lives and its fields stay unchanged.
const VrmlField* VrmlNode::Field(std::string_view fieldName) const {
    for (const auto& [name, field] : fields)
        if (name == fieldName)
            return &field;
    return nullptr;
}

// Null has several causes the caller cannot tell apart: the field is not set, it holds no nodes,
// or its first entry is an explicit NULL. The field keeps its share in the node returned.
const VrmlNode* VrmlNode::NodeOf(std::string_view fieldName) const {
    const VrmlField* field = Field(fieldName);
    return field && !field->nodes.empty() ? field->nodes.front().get() : nullptr;
}

// A field that is present but holds no numbers, such as "[]" or "IS name", also yields the
// fallback. The length is whatever the file gave, so a caller that needs three numbers has to
// check for them.
std::vector<double> VrmlNode::Numbers(std::string_view fieldName,
                                      std::vector<double> fallback) const {
    const VrmlField* field = Field(fieldName);
    return field && !field->numbers.empty() ? field->numbers : fallback;
}

// A field written as 0 or 1 is stored under numbers, not bools, and so yields the fallback.
bool VrmlNode::Bool(std::string_view fieldName, bool fallback) const {
    const VrmlField* field = Field(fieldName);
    return field && !field->bools.empty() ? bool(field->bools.front()) : fallback;
}

namespace {

// Nesting deeper than this is refused instead of exhausting the stack.
constexpr int kMaxVrmlDepth = 400;
// A compressed scene that expands beyond this is refused.
constexpr std::size_t kMaxVrmlBytes = std::size_t(512) << 20;
// Files are read in pieces of at most this size.
constexpr std::size_t kVrmlReadChunk = std::size_t(1) << 20;

// Grows `text` to `size` bytes, the new memory advised onto large pages
// before it is first touched.
void ReserveVrmlText(std::string& text, std::size_t size) {
    if (size <= text.size())
        return;
    // A fresh string is used because growing `text` itself would copy into the new block before it
    // could be advised. The append and resize below stay within the reserved capacity, so the
    // advised block is the one kept.
    std::string grown;
    grown.reserve(size);
    platform::heap::AdviseHugePages(grown.data(), size);
    grown.append(text);
    grown.resize(size);
    text.swap(grown);
}

enum class TokenKind { kEnd, kWord, kString, kOpenBrace, kCloseBrace, kOpenBracket, kCloseBracket };

// The text is a view into the tokenizer's input and must not outlive it. A default token is the
// end token, which Read() returns as it stands at the end of the input and for an unterminated
// string.
struct Token {
    TokenKind kind = TokenKind::kEnd;
    std::string_view text; // the word, or the string's raw inside
    std::size_t line = 0;
};

// Once the end is reached, each further call gives kEnd again, so a loop that waits for a closing
// token must also stop at kEnd.
class VrmlTokenizer {
public:
    explicit VrmlTokenizer(std::string_view text) : m_Text(text) {}

    Token Next() {
        if (m_bPeeked) {
            m_bPeeked = false;
            return m_Peeked;
        }
        return Read();
    }
    // The reference is to the single lookahead slot. It stays readable after Next(), but the next
    // Peek() that has to read overwrites it, so copy the token if it is needed longer.
    const Token& Peek() {
        if (!m_bPeeked) {
            m_Peeked = Read();
            m_bPeeked = true;
        }
        return m_Peeked;
    }
    std::size_t Line() const { return m_nLine; }
    bool Broken() const { return m_bBroken; }

private:
    // A comma is plain white space here: "1, 2" and "1 2" give the same tokens.
    static bool IsSpace(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
    }
    static bool EndsWord(char c) {
        return IsSpace(c) || c == '#' || c == '{' || c == '}' || c == '[' || c == ']' || c == '"';
    }

    Token Read() {
        for (;;) {
            while (m_nAt < m_Text.size() && IsSpace(m_Text[m_nAt]))
                if (m_Text[m_nAt++] == '\n')
                    ++m_nLine;
            if (m_nAt < m_Text.size() && m_Text[m_nAt] == '#') {
                // Stops in front of the line break, so that the loop above takes it as space and
                // counts the line.
                while (m_nAt < m_Text.size() && m_Text[m_nAt] != '\n')
                    ++m_nAt;
                continue;
            }
            break;
        }
        Token token;
        token.line = m_nLine;
        if (m_nAt >= m_Text.size())
            return token;
        const char c = m_Text[m_nAt];
        switch (c) {
        case '{':
            token.kind = TokenKind::kOpenBrace;
            ++m_nAt;
            return token;
        case '}':
            token.kind = TokenKind::kCloseBrace;
            ++m_nAt;
            return token;
        case '[':
            token.kind = TokenKind::kOpenBracket;
            ++m_nAt;
            return token;
        case ']':
            token.kind = TokenKind::kCloseBracket;
            ++m_nAt;
            return token;
        default:
            break;
        }
        if (c == '"') {
            const std::size_t begin = ++m_nAt;
            while (m_nAt < m_Text.size() && m_Text[m_nAt] != '"') {
                // Steps over the backslash so that an escaped quote does not end the string. The
                // escaped character still passes the test below, which keeps the line count right
                // when it is a line break.
                if (m_Text[m_nAt] == '\\' && m_nAt + 1 < m_Text.size())
                    ++m_nAt;
                if (m_Text[m_nAt] == '\n')
                    ++m_nLine;
                ++m_nAt;
            }
            if (m_nAt >= m_Text.size()) {
                m_bBroken = true; // an unterminated string ends the scene
                return token;
            }
            token.kind = TokenKind::kString;
            token.text = m_Text.substr(begin, m_nAt - begin);
            ++m_nAt;
            return token;
        }
        // Every character that ends a word was dealt with above, so the word has at least one
        // character. That guarantees progress, and ParseVrmlNumberWord relies on it when it looks
        // at the front.
        const std::size_t begin = m_nAt;
        while (m_nAt < m_Text.size() && !EndsWord(m_Text[m_nAt]))
            ++m_nAt;
        token.kind = TokenKind::kWord;
        token.text = m_Text.substr(begin, m_nAt - begin);
        return token;
    }

    std::string_view m_Text;
    std::size_t m_nAt = 0;
    std::size_t m_nLine = 1;
    bool m_bBroken = false;
    Token m_Peeked;
    bool m_bPeeked = false;
};

// Decides by the first character alone. "-abc" therefore counts as a number and fails later as
// "not a number" instead of being taken for a node type.
bool IsVrmlNumberWord(std::string_view word) {
    if (word.empty())
        return false;
    const char c = word.front();
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// The whole word must be used up: "0x1F" gives 31, but "1.5x" stops at the x and is refused, as is
// a bare "0x", which is too short for the hexadecimal branch and stops after its 0. Values out of
// range fail through the error code.
bool ParseVrmlNumberWord(std::string_view word, double& value) {
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        uint64_t hex = 0;
        const auto r = std::from_chars(word.data() + 2, word.data() + word.size(), hex, 16);
        value = double(hex);
        return r.ec == std::errc() && r.ptr == word.data() + word.size();
    }
    // std::from_chars does not accept a leading plus sign, so it is stepped over.
    const char* begin = word.data();
    if (word.front() == '+')
        ++begin;
    const auto r = std::from_chars(begin, word.data() + word.size(), value);
    return r.ec == std::errc() && r.ptr == word.data() + word.size() && std::isfinite(value);
}

// A word in quotes for a message (built by appending: g++ 12 warns wrongly
// of overlapping copies when a quote is added in front of a string).
std::string QuotedWord(std::string_view word) {
    std::string text = "\"";
    text.append(word.substr(0, 64));
    text += '"';
    return text;
}

std::string UnescapedVrmlString(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size())
            ++i;
        out += raw[i];
    }
    return out;
}

// ParseNodeStatement, ParseBody, ParseValue and ParseItem call one another in a ring, one turn for
// each level of nesting. The error string is held by reference and must be empty at the start,
// because Fail does not replace a reason already there.
class VrmlParser {
public:
    VrmlParser(std::string_view text, std::string& error) : m_Tokens(text), m_Error(error) {}

    bool ParseScene(VrmlScene& scene) {
        for (;;) {
            const Token& next = m_Tokens.Peek();
            if (next.kind == TokenKind::kEnd)
                return !m_Tokens.Broken() || Fail("a string without its closing quote");
            if (next.kind == TokenKind::kWord && IsDeclaration(next.text)) {
                const Token keyword = m_Tokens.Next();
                if (!SkipDeclarationAfter(keyword.text))
                    return false;
                continue;
            }
            // A NULL at the top level parses well but leaves the pointer null and adds no root.
            VrmlNodePtr node;
            if (!ParseNodeStatement(node, 0))
                return false;
            if (node)
                scene.roots.push_back(std::move(node));
        }
    }

private:
    // Returns false so that callers can write "return Fail(...)". An unterminated string looks
    // like the end of the input to the parser, so its reason replaces whatever the caller was
    // expecting. The line is the one reading has reached, a peeked token included.
    bool Fail(const std::string& reason) {
        if (m_Error.empty())
            m_Error =
                (m_Tokens.Broken() ? std::string("a string without its closing quote") : reason) +
                " (line " + std::to_string(m_Tokens.Line()) + ")";
        return false;
    }

    static bool IsDeclaration(std::string_view word) {
        return word == "PROTO" || word == "EXTERNPROTO" || word == "ROUTE";
    }

    bool Expect(TokenKind kind, const char* what) {
        if (m_Tokens.Next().kind != kind)
            return Fail(std::string("expected ") + what);
        return true;
    }

    bool ExpectWord(std::string_view& word, const char* what) {
        const Token token = m_Tokens.Next();
        if (token.kind != TokenKind::kWord)
            return Fail(std::string("expected ") + what);
        word = token.text;
        return true;
    }

    // Skips one balanced [...] or {...} group whose opening token is next.
    bool SkipGroup() {
        const Token open = m_Tokens.Next();
        const TokenKind close =
            open.kind == TokenKind::kOpenBrace ? TokenKind::kCloseBrace : TokenKind::kCloseBracket;
        if (open.kind != TokenKind::kOpenBrace && open.kind != TokenKind::kOpenBracket)
            return Fail("expected \"[\" or \"{\"");
        // The expected closers are kept in a vector instead of by recursion, so depth inside a
        // skipped group uses no call stack. For "[ { } ]" it holds "]", then "]" and "}", then
        // "]", then nothing. Brackets inside strings and comments do not count, as the tokenizer
        // does not report them as brackets.
        std::vector<TokenKind> stack{close};
        while (!stack.empty()) {
            const Token token = m_Tokens.Next();
            switch (token.kind) {
            case TokenKind::kEnd:
                return Fail("the file ends inside a declaration");
            case TokenKind::kOpenBrace:
                stack.push_back(TokenKind::kCloseBrace);
                break;
            case TokenKind::kOpenBracket:
                stack.push_back(TokenKind::kCloseBracket);
                break;
            case TokenKind::kCloseBrace:
            case TokenKind::kCloseBracket:
                if (token.kind != stack.back())
                    return Fail("unbalanced brackets");
                stack.pop_back();
                break;
            default:
                break;
            }
        }
        return true;
    }

    // DEF name node | USE name | NULL | node; `node` stays null for NULL.
    bool ParseNodeStatement(VrmlNodePtr& node, int depth) {
        // Roots start at 0 and ParseItem adds one for each level, so depth 400 passes and 401 is
        // refused.
        if (depth > kMaxVrmlDepth)
            return Fail("nodes nested too deeply");
        std::string_view word;
        if (!ExpectWord(word, "a node"))
            return false;
        if (word == "NULL")
            return true;
        if (word == "USE") {
            if (!ExpectWord(word, "a name after USE"))
                return false;
            const auto found = m_Defined.find(std::string(word));
            if (found == m_Defined.end())
                return Fail("USE of the undefined name " + QuotedWord(word));
            node = found->second;
            return true;
        }
        std::string name;
        if (word == "DEF") {
            if (!ExpectWord(word, "a name after DEF"))
                return false;
            name = std::string(word);
            if (!ExpectWord(word, "a node type"))
                return false;
        }
        // ParseItem takes numbers out before it gets here, so this catches one at the top level or
        // in place of the type after DEF.
        if (IsVrmlNumberWord(word))
            return Fail("expected a node, not " + QuotedWord(word));
        // Filled through a non-const pointer; once stored in a field, the roots or m_Defined, the
        // node is reachable as const only.
        auto made = std::make_shared<VrmlNode>();
        made->type = std::string(word);
        made->name = name;
        if (!Expect(TokenKind::kOpenBrace, "\"{\" after a node type") || !ParseBody(*made, depth))
            return false;
        // A USE of this name inside the body finds an earlier node of the same name or fails.
        // Defining a name again redirects later USEs, while earlier ones keep the node they share.
        if (!name.empty())
            m_Defined[name] = made;
        node = std::move(made);
        return true;
    }

    bool ParseBody(VrmlNode& node, int depth) {
        for (;;) {
            const Token token = m_Tokens.Next();
            if (token.kind == TokenKind::kCloseBrace)
                return true;
            if (token.kind != TokenKind::kWord)
                return Fail("expected a field name or \"}\"");
            std::string_view word = token.text;
            if (word == "PROTO" || word == "EXTERNPROTO" || word == "ROUTE") {
                if (!SkipDeclarationAfter(word))
                    return false;
                continue;
            }
            // An event declaration carries no value, so nothing is stored for it.
            if (word == "eventIn" || word == "eventOut") {
                std::string_view skipped;
                if (!ExpectWord(skipped, "a field type") || !ExpectWord(skipped, "a field name"))
                    return false;
                // An event may be tied to a prototype's event: "IS name".
                if (m_Tokens.Peek().kind == TokenKind::kWord && m_Tokens.Peek().text == "IS") {
                    m_Tokens.Next();
                    if (!ExpectWord(skipped, "a name after IS"))
                        return false;
                }
                continue;
            }
            // For "field SFInt32 count 5" the type is dropped and `word` becomes "count", which
            // then takes 5 like an ordinary field. ParseValue goes by the tokens and needs no
            // type.
            if (word == "field" || word == "exposedField") {
                std::string_view type;
                if (!ExpectWord(type, "a field type") || !ExpectWord(word, "a field name"))
                    return false;
            }
            // The entry is added before its value is read. Nested nodes fill their own vectors, so
            // the reference to back() stays valid during the recursion.
            node.fields.emplace_back(std::string(word), VrmlField{});
            if (!ParseValue(node.fields.back().second, depth))
                return false;
        }
    }

    // Called with the keyword already taken. PROTO is followed by a name, an interface group and a
    // body group; EXTERNPROTO has a URL string or a list of them in place of the body. DEF names
    // inside a skipped body never reach m_Defined, so a USE outside cannot find them.
    bool SkipDeclarationAfter(std::string_view keyword) {
        std::string_view word;
        if (keyword == "ROUTE")
            return ExpectWord(word, "a route's source") && ExpectWord(word, "TO") &&
                   ExpectWord(word, "a route's target");
        if (!ExpectWord(word, "a prototype's name") || !SkipGroup())
            return false;
        if (keyword == "PROTO")
            return SkipGroup();
        const Token& url = m_Tokens.Peek();
        if (url.kind == TokenKind::kOpenBracket)
            return SkipGroup();
        if (url.kind != TokenKind::kString)
            return Fail("expected an external prototype's URL");
        m_Tokens.Next();
        return true;
    }

    // One value: a list, a string, booleans, numbers, a node, or "IS name".
    bool ParseValue(VrmlField& field, int depth) {
        const Token& next = m_Tokens.Peek();
        if (next.kind == TokenKind::kOpenBracket) {
            m_Tokens.Next();
            // Ends at the bracket or at a failure; at the end of the input ParseItem fails, so the
            // loop cannot run on. A list of mixed kinds is split over the field's vectors, and the
            // order between kinds is lost.
            for (;;) {
                const Token& item = m_Tokens.Peek();
                if (item.kind == TokenKind::kCloseBracket) {
                    m_Tokens.Next();
                    return true;
                }
                if (!ParseItem(field, depth))
                    return false;
            }
        }
        if (next.kind == TokenKind::kString) {
            field.strings.push_back(UnescapedVrmlString(m_Tokens.Next().text));
            return true;
        }
        if (next.kind != TokenKind::kWord)
            return Fail("expected a field value");
        // The field stays in the node without a value, so Field() finds it while Numbers() and
        // Bool() give their fallback.
        if (next.text == "IS") {
            m_Tokens.Next();
            std::string_view word;
            return ExpectWord(word, "a name after IS");
        }
        if (IsVrmlNumberWord(next.text)) {
            // The field's type is unknown, so the numbers run on until another kind of token:
            // "translation 1 2 3 scale 2 2 2" gives translation three numbers and stops at
            // "scale". Strings, booleans and nodes outside brackets are taken one at a time.
            while (m_Tokens.Peek().kind == TokenKind::kWord &&
                   IsVrmlNumberWord(m_Tokens.Peek().text))
                if (!ParseItem(field, depth))
                    return false;
            return true;
        }
        return ParseItem(field, depth);
    }

    bool ParseItem(VrmlField& field, int depth) {
        const Token& next = m_Tokens.Peek();
        if (next.kind == TokenKind::kString) {
            field.strings.push_back(UnescapedVrmlString(m_Tokens.Next().text));
            return true;
        }
        if (next.kind != TokenKind::kWord)
            return Fail("expected a value");
        if (IsVrmlNumberWord(next.text)) {
            double value = 0;
            if (!ParseVrmlNumberWord(next.text, value))
                return Fail(QuotedWord(next.text) + " is not a number");
            field.numbers.push_back(value);
            m_Tokens.Next();
            return true;
        }
        // Must come before the node case, which would take TRUE for a node type and then ask for a
        // brace.
        if (next.text == "TRUE" || next.text == "FALSE") {
            field.bools.push_back(next.text == "TRUE");
            m_Tokens.Next();
            return true;
        }
        VrmlNodePtr node;
        if (!ParseNodeStatement(node, depth + 1))
            return false;
        // A NULL is stored as a null entry, so code that walks the nodes has to test each one.
        field.nodes.push_back(std::move(node));
        return true;
    }

    VrmlTokenizer m_Tokens;
    std::string& m_Error;
    std::map<std::string, VrmlNodePtr> m_Defined;
};

} // namespace

bool ParseVrml(std::string_view text, VrmlScene& scene, std::string& error) {
    scene = {};
    // Needed before parsing, since Fail writes only into an empty string.
    error.clear();
    // The header needs no skipping afterwards: it starts with "#", so the tokenizer passes over
    // that line as a comment.
    if (text.substr(0, 10) != "#VRML V2.0")
        return (error = "not a VRML97 file: no \"#VRML V2.0\" header"), false;
    VrmlParser parser(text, error);
    if (!parser.ParseScene(scene)) {
        // Roots read before the failure are dropped, so the caller never gets part of a scene.
        scene = {};
        return false;
    }
    return true;
}

bool ReadVrmlFile(const std::string& path, VrmlScene& scene, std::string& error) {
    // gzread passes an uncompressed file through as it stands.
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        return (error = "cannot open \"" + path + "\": " + std::strerror(errno)), false;
    // The text is read straight into a buffer the size of the file (a plain
    // file fits it whole) on large pages, growing only for a compressed one:
    // copies through a small buffer and a small page at a time cost more than
    // the parse.
    std::error_code sizeError;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
    std::string text;
    // The extra byte lets a plain file end without growing the buffer: 1000 bytes get 1001, and
    // the read after them still has room for one and returns 0. One byte above the limit is enough
    // to notice a scene that is too large. When the size is unknown the loop makes the first
    // allocation.
    ReserveVrmlText(text,
                    sizeError ? 0 : std::min<std::uintmax_t>(fileSize + 1, kMaxVrmlBytes + 1));
    std::size_t used = 0;
    int n = 0;
    for (;;) {
        if (used > kMaxVrmlBytes) {
            gzclose(file);
            return (error =
                        "the scene expands beyond " + std::to_string(kMaxVrmlBytes >> 20) + " MiB"),
                   false;
        }
        // With the limit already checked above, a full buffer can still grow here, so `room` is
        // never 0; a read of 0 bytes would look like the end of the file. The size doubles from at
        // least 1 MiB up to one byte over the limit.
        if (used == text.size())
            ReserveVrmlText(text, std::min(kMaxVrmlBytes + 1,
                                           std::max<std::size_t>(text.size() * 2, kVrmlReadChunk)));
        const std::size_t room = std::min(text.size() - used, kVrmlReadChunk);
        n = gzread(file, text.data() + used, unsigned(room));
        if (n <= 0)
            break;
        used += std::size_t(n);
    }
    int code = Z_OK;
    // The message belongs to the open file, so it is copied into `reason` before gzclose releases
    // it.
    const char* message = n < 0 ? gzerror(file, &code) : nullptr;
    const std::string reason = message ? message : "";
    gzclose(file);
    if (n < 0)
        return (error = "cannot read \"" + path + "\": " + reason), false;
    // Cuts off the unused zero bytes, which the tokenizer would read as a word.
    text.resize(used);
    return ParseVrml(text, scene, error);
}

} // namespace amflink
