// Regular expressions of the string library: a small byte-based engine.
//
// Matching is deliberately not a backtracking search. A sequence matches its
// elements one after another; a repetition takes as many rounds as it can but
// stops early once the element after it would match and the count is already
// acceptable (a one-step look-ahead); an alternation tries its left sequence
// and then its right one. Scripts depend on exactly these results, so the
// rules below are kept even where a textbook engine would answer otherwise.
#include "sqstdstring.h"

#include "CharClasses.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <vector>

namespace {

using Byte = unsigned char;

// Repetition bounds are 16-bit; the largest value means "no upper bound".
constexpr unsigned kUnbounded = 0xFFFF;
// An unbounded repetition still stops after this many rounds.
constexpr unsigned kMaxRounds = 0x10000;
// Groups nest through recursion in both the parser and the matcher.
constexpr int kMaxNesting = 200;
// Matching recurses through groups, repetitions and their look-aheads; a
// pattern that would go deeper than this simply does not match.
constexpr int kMaxMatchDepth = 400;

enum class Kind : Byte { Char, Any, Set, Bol, Eol, Boundary, Group, Alternation, Repeat };

struct Node {
    Kind kind;
    Byte ch = 0;          // Char: the byte; Boundary: 'b' or 'B'
    bool notBoundary = false;
    int capture = -1;     // Group: its number, or -1 when it does not capture
    unsigned min = 0;     // Repeat bounds
    unsigned max = 0;
    int body = -1;        // Group, Alternation (left side), Repeat: first node
    int right = -1;       // Alternation: the right side
    int set = -1;         // Set: index into the character sets
    int next = -1;        // the following node of the same sequence
};

struct CompileError {
    const char *message;
};

using CharSet = std::bitset<256>;

CharSet classSet(Byte letter)
{
    CharSet s;
    for (unsigned c = 0; c < 256; ++c) {
        bool in = false;
        switch (letter) {
        case 'a': case 'A': in = sqstd::isAlpha(c); break;
        case 'w': case 'W': in = sqstd::isAlnum(c) || c == '_'; break;
        case 's': case 'S': in = sqstd::isSpace(c); break;
        case 'd': case 'D': in = sqstd::isDigit(c); break;
        case 'x': case 'X': in = sqstd::isXDigit(c); break;
        case 'c': case 'C': in = sqstd::isCntrl(c); break;
        case 'p': case 'P': in = sqstd::isPunct(c); break;
        case 'l': in = sqstd::isLower(c); break;
        case 'u': in = sqstd::isUpper(c); break;
        }
        s[c] = in;
    }
    // Capitals negate (\u, upper case, is written in lower case).
    if (sqstd::isUpper(letter))
        s.flip();
    return s;
}

bool isClassLetter(Byte c)
{
    return std::strchr("aAwWsSdDxXcCpPlu", c) != nullptr && c != 0;
}

Byte controlEscape(Byte c)
{
    switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'f': return '\f';
    case 'v': return '\v';
    }
    return 0;
}

} // namespace

struct SQRex {
    std::vector<Node> nodes;
    std::vector<CharSet> sets;
    std::vector<SQRexMatch> captures;
    int root = -1;
    int groups = 0;

    // Matching state.
    const Byte *bol = nullptr;
    const Byte *eol = nullptr;
    std::vector<char> recorded;  // per group: recorded during this attempt
    int depth = 0;

    void beginAttempt();
    bool probe(int index, const Byte *s);

    const Byte *matchNode(int index, const Byte *s, int next);
    const Byte *matchSequence(int first, const Byte *s, int next);
    const Byte *matchBranch(int first, const Byte *s);
    const Byte *matchRepeat(const Node &n, const Byte *s, int next);
    bool atBoundary(const Byte *s) const;
    bool searchRange(const Byte *begin, const Byte *end, const Byte **outBegin,
                     const Byte **outEnd);
};

namespace {

class Parser {
public:
    Parser(SQRex &rex, const char *pattern) : rex(rex), p(reinterpret_cast<const Byte *>(pattern)) {}

    void compile()
    {
        rex.root = newGroup(true);
        rex.nodes[rex.root].body = parseList(0);
        if (*p != 0)
            fail("unexpected character");
    }

private:
    SQRex &rex;
    const Byte *p;

    [[noreturn]] static void fail(const char *message) { throw CompileError{message}; }

    void expect(Byte c)
    {
        if (*p != c)
            fail("expected paren");
        ++p;
    }

    int newNode(Kind kind)
    {
        rex.nodes.push_back(Node{kind});
        return static_cast<int>(rex.nodes.size()) - 1;
    }

    int newGroup(bool capturing)
    {
        int g = newNode(Kind::Group);
        if (capturing)
            rex.nodes[g].capture = rex.groups++;
        return g;
    }

    int newSet(const CharSet &set)
    {
        int n = newNode(Kind::Set);
        rex.sets.push_back(set);
        rex.nodes[n].set = static_cast<int>(rex.sets.size()) - 1;
        return n;
    }

    // list := ['^'] element+ ['|' list]; the right side of '|' is the whole
    // rest of the list, so a chain of alternatives nests to the right.
    int parseList(int depth)
    {
        int head = -1;
        int openAlternation = -1; // its right side is the list still being read
        for (;;) {
            int first = -1;
            int last = -1;
            if (*p == '^') {
                ++p;
                first = last = newNode(Kind::Bol);
            }
            for (;;) {
                int e = parseElement(depth);
                if (last == -1)
                    first = e;
                else
                    rex.nodes[last].next = e;
                last = e;
                Byte c = *p;
                if (c == '|' || c == ')' || c == '*' || c == '+' || c == 0)
                    break;
            }
            bool more = (*p == '|');
            int part = first;
            if (more) {
                ++p;
                part = newNode(Kind::Alternation);
                rex.nodes[part].body = first;
            }
            if (openAlternation == -1)
                head = part;
            else
                rex.nodes[openAlternation].right = part;
            if (!more)
                return head;
            openAlternation = part;
        }
    }

    int parseElement(int depth)
    {
        int atom;
        switch (*p) {
        case '(': {
            ++p;
            bool capturing = true;
            if (*p == '?') {
                ++p;
                expect(':');
                capturing = false;
            }
            if (depth >= kMaxNesting)
                fail("too many nested groups");
            atom = newGroup(capturing);
            int body = parseList(depth + 1);
            rex.nodes[atom].body = body;
            expect(')');
            break;
        }
        case '[':
            ++p;
            atom = parseClass();
            expect(']');
            break;
        case '$':
            ++p;
            atom = newNode(Kind::Eol);
            break;
        case '.':
            ++p;
            atom = newNode(Kind::Any);
            break;
        default:
            atom = parseChar(false);
            break;
        }

        unsigned min = 0, max = 0;
        switch (*p) {
        case '*': ++p; min = 0; max = kUnbounded; break;
        case '+': ++p; min = 1; max = kUnbounded; break;
        case '?': ++p; min = 0; max = 1; break;
        case '{':
            ++p;
            if (!sqstd::isDigit(*p))
                fail("number expected");
            min = parseNumber();
            if (*p == '}') {
                ++p;
                max = min;
            } else if (*p == ',') {
                ++p;
                max = kUnbounded;
                if (sqstd::isDigit(*p))
                    max = parseNumber();
                expect('}');
            } else {
                fail(", or } expected");
            }
            break;
        default:
            return atom;
        }
        int r = newNode(Kind::Repeat);
        rex.nodes[r].body = atom;
        rex.nodes[r].min = min;
        rex.nodes[r].max = max;
        return r;
    }

    // Bounds are 16-bit: larger numbers wrap, and 65535 means no bound.
    unsigned parseNumber()
    {
        unsigned value = 0;
        int digits = 0;
        while (sqstd::isDigit(*p)) {
            if (++digits == 10)
                fail("overflow in numeric constant");
            value = value * 10 + (*p++ - '0');
        }
        return value & 0xFFFF;
    }

    // One literal, control escape, class escape or (outside classes) word
    // boundary.
    int parseChar(bool inClass)
    {
        if (*p == '\\') {
            ++p;
            Byte c = *p;
            if (c == 0)
                fail("letter expected");
            ++p;
            if (Byte ctl = controlEscape(c)) {
                int n = newNode(Kind::Char);
                rex.nodes[n].ch = ctl;
                return n;
            }
            if (isClassLetter(c))
                return newSet(classSet(c));
            if ((c == 'b' || c == 'B') && !inClass) {
                int n = newNode(Kind::Boundary);
                rex.nodes[n].notBoundary = (c == 'B');
                return n;
            }
            int n = newNode(Kind::Char);
            rex.nodes[n].ch = c;
            return n;
        }
        if (!sqstd::isPrint(*p))
            fail("letter expected");
        int n = newNode(Kind::Char);
        rex.nodes[n].ch = *p++;
        return n;
    }

    // The last character of a range: control escapes are decoded, any other
    // escaped character stands for itself.
    Byte parseRangeEnd()
    {
        if (*p == '\\') {
            ++p;
            Byte c = *p;
            if (c == 0)
                fail("letter expected");
            ++p;
            Byte ctl = controlEscape(c);
            return ctl ? ctl : c;
        }
        if (!sqstd::isPrint(*p))
            fail("letter expected");
        return *p++;
    }

    // Items of a class become one set of bytes; the nodes parseChar creates
    // for them are only read back here.
    int parseClass()
    {
        bool negated = false;
        if (*p == '^') {
            negated = true;
            ++p;
        }
        if (*p == ']')
            fail("empty class");
        if (*p == 0)
            fail("letter expected");
        CharSet set;
        int pending = -1;
        auto addPending = [&]() {
            if (pending == -1)
                return;
            const Node &n = rex.nodes[pending];
            if (n.kind == Kind::Set)
                set |= rex.sets[n.set];
            else
                set[n.ch] = true;
            pending = -1;
        };
        while (*p != ']' && *p != 0) {
            if (*p == '-' && pending != -1) {
                ++p;
                if (*p == ']')
                    fail("unfinished range");
                if (*p == 0)
                    fail("invalid range");
                if (rex.nodes[pending].kind == Kind::Set)
                    fail("cannot use character classes in ranges");
                Byte first = rex.nodes[pending].ch;
                Byte last = parseRangeEnd();
                // a reversed range is accepted and holds no character
                for (unsigned c = first; c <= last; ++c)
                    set[c] = true;
                pending = -1;
            } else {
                addPending();
                pending = parseChar(true);
            }
        }
        addPending();
        if (negated)
            set.flip();
        return newSet(set);
    }
};

} // namespace

bool SQRex::atBoundary(const Byte *s) const
{
    // Bytes outside the subject read as zero, which is not a space.
    auto at = [this](const Byte *q) -> Byte { return (q >= bol && q < eol) ? *q : 0; };
    if (s == bol && !sqstd::isSpace(at(s)))
        return true;
    if (s == eol && !sqstd::isSpace(at(s - 1)))
        return true;
    bool here = sqstd::isSpace(at(s));
    bool after = sqstd::isSpace(at(s + 1));
    return here != after;
}

const Byte *SQRex::matchSequence(int first, const Byte *s, int next)
{
    for (int e = first; e != -1 && s; e = nodes[e].next)
        s = matchNode(e, s, nodes[e].next != -1 ? nodes[e].next : next);
    return s;
}

// Elements of an alternative see no continuation beyond their own sequence.
const Byte *SQRex::matchBranch(int first, const Byte *s)
{
    for (int e = first; e != -1 && s; e = nodes[e].next)
        s = matchNode(e, s, -1);
    return s;
}

const Byte *SQRex::matchRepeat(const Node &n, const Byte *s, int next)
{
    const int stop = n.next != -1 ? n.next : next;
    // A following repetition that accepts zero rounds would always match, so
    // it cannot tell this one where to stop.
    const bool useStop = stop != -1 && !(nodes[stop].kind == Kind::Repeat && nodes[stop].min == 0);
    const unsigned limit = n.max == kUnbounded ? kMaxRounds : n.max;
    auto acceptable = [&n](unsigned count) {
        return count >= n.min && (n.max == kUnbounded || count <= n.max);
    };

    unsigned count = 0;
    const Byte *good = s;
    while (count < limit) {
        const Byte *r = matchNode(n.body, good, stop);
        if (!r)
            break;
        ++count;
        const bool empty = (r == good);
        good = r;
        if (useStop && probe(stop, good) && acceptable(count))
            break;
        if (good >= eol)
            break;
        // Every further round would match the same empty text again and
        // stop for the same reasons, so its outcome is known now.
        if (empty)
            return (n.max == kUnbounded || n.min <= n.max) ? good : nullptr;
    }
    return acceptable(count) ? good : nullptr;
}

const Byte *SQRex::matchNode(int index, const Byte *s, int next)
{
    if (depth >= kMaxMatchDepth)
        return nullptr;
    struct Nested {
        int &depth;
        explicit Nested(int &d) : depth(d) { ++depth; }
        ~Nested() { --depth; }
    } nested(depth);
    const Node &n = nodes[index];
    switch (n.kind) {
    case Kind::Char:
        return (s < eol && *s == n.ch) ? s + 1 : nullptr;
    case Kind::Any:
        return s < eol ? s + 1 : nullptr;
    case Kind::Set:
        return (s < eol && sets[n.set][*s]) ? s + 1 : nullptr;
    case Kind::Bol:
        return s == bol ? s : nullptr;
    case Kind::Eol:
        return s == eol ? s : nullptr;
    case Kind::Boundary:
        return atBoundary(s) != n.notBoundary ? s : nullptr;
    case Kind::Repeat:
        return matchRepeat(n, s, next);
    case Kind::Alternation: {
        const Node *alt = &n;
        for (;;) {
            if (const Byte *r = matchBranch(alt->body, s))
                return r;
            const Node &right = nodes[alt->right];
            if (right.kind != Kind::Alternation || right.next != -1)
                return matchBranch(alt->right, s);
            alt = &right;
        }
    }
    case Kind::Group: {
        // A group records the first span it matches in an attempt; later
        // rounds of a repeated group leave that record alone.
        const bool record = n.capture >= 0 && !recorded[n.capture];
        if (record)
            recorded[n.capture] = 1;
        const Byte *r = matchSequence(n.body, s, next);
        if (record) {
            if (r) {
                captures[n.capture] = SQRexMatch{reinterpret_cast<const SQChar *>(s),
                                                 static_cast<SQInteger>(r - s)};
            } else {
                captures[n.capture] = SQRexMatch{nullptr, 0};
                recorded[n.capture] = 0;
            }
        }
        return r;
    }
    }
    return nullptr;
}

void SQRex::beginAttempt()
{
    std::fill(recorded.begin(), recorded.end(), 0);
}

// The look-ahead of a repetition only asks whether the next element would
// match; whatever groups it passes through are not recorded.
bool SQRex::probe(int index, const Byte *s)
{
    if (captures.size() <= 1)  // group 0 encloses everything, probes never enter it
        return matchNode(index, s, nodes[index].next) != nullptr;
    const std::vector<SQRexMatch> savedCaptures = captures;
    const std::vector<char> savedRecorded = recorded;
    const bool hit = matchNode(index, s, nodes[index].next) != nullptr;
    captures = savedCaptures;
    recorded = savedRecorded;
    return hit;
}

bool SQRex::searchRange(const Byte *begin, const Byte *end, const Byte **outBegin,
                        const Byte **outEnd)
{
    if (begin >= end)
        return false;
    bol = begin;
    eol = end;
    for (auto &c : captures)
        c = SQRexMatch{nullptr, 0};
    for (const Byte *start = begin; start != end; ++start) {
        beginAttempt();
        if (const Byte *r = matchNode(root, start, -1)) {
            if (outBegin)
                *outBegin = start;
            if (outEnd)
                *outEnd = r;
            return true;
        }
    }
    return false;
}

extern "C" {

SQRex *sqstd_rex_compile(const SQChar *pattern, const SQChar **error)
{
    SQRex *rex = new SQRex;
    try {
        Parser(*rex, pattern).compile();
    } catch (const CompileError &e) {
        if (error)
            *error = e.message;
        delete rex;
        return nullptr;
    }
    rex->captures.assign(rex->groups, SQRexMatch{nullptr, 0});
    rex->recorded.assign(rex->groups, 0);
    return rex;
}

void sqstd_rex_free(SQRex *exp)
{
    delete exp;
}

SQBool sqstd_rex_match(SQRex *exp, const SQChar *text)
{
    const Byte *b = reinterpret_cast<const Byte *>(text);
    exp->bol = b;
    exp->eol = b + std::strlen(text);
    exp->beginAttempt();
    const Byte *r = exp->matchNode(exp->root, b, -1);
    return (r != nullptr && r == exp->eol) ? SQTrue : SQFalse;
}

SQBool sqstd_rex_searchrange(SQRex *exp, const SQChar *text_begin, const SQChar *text_end,
                             const SQChar **out_begin, const SQChar **out_end)
{
    const Byte *b = nullptr, *e = nullptr;
    if (!exp->searchRange(reinterpret_cast<const Byte *>(text_begin),
                          reinterpret_cast<const Byte *>(text_end), &b, &e))
        return SQFalse;
    if (out_begin)
        *out_begin = reinterpret_cast<const SQChar *>(b);
    if (out_end)
        *out_end = reinterpret_cast<const SQChar *>(e);
    return SQTrue;
}

SQBool sqstd_rex_search(SQRex *exp, const SQChar *text, const SQChar **out_begin,
                        const SQChar **out_end)
{
    return sqstd_rex_searchrange(exp, text, text + std::strlen(text), out_begin, out_end);
}

SQInteger sqstd_rex_getsubexpcount(SQRex *exp)
{
    return exp->groups;
}

SQBool sqstd_rex_getsubexp(SQRex *exp, SQInteger n, SQRexMatch *subexp)
{
    if (n < 0 || n >= exp->groups)
        return SQFalse;
    *subexp = exp->captures[n];
    return SQTrue;
}

} // extern "C"
