// Exclusion rules, over ICU for lower-casing, grapheme clusters and canonical
// equivalence, so that a rule typed as precomposed text matches a name that a
// program reports decomposed (and the other way round).
#include "capture/hides.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace helper {
namespace {

// Canonical decomposition makes canonically equivalent texts equal code
// point for code point, so equality and containment become plain searches.
icu::UnicodeString canonical(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out = nfd->normalize(text, status);
    return U_FAILURE(status) ? text : out;
}

// Locale-independent default lower-case mapping (the root locale), then the
// canonical form.
icu::UnicodeString lowered(const std::string& utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    text.toLower(icu::Locale::getRoot());
    return canonical(text);
}

bool isSeparator(UChar32 c) {
    return c == '.' || c == '-' || c == '_' || c == ' ';
}

// Containment of whole characters: a match that ends just before a
// combining mark would only cover part of a character ("e" is not in "é").
bool contains(const icu::UnicodeString& text, const icu::UnicodeString& part) {
    for (int32_t at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1)) {
        int32_t end = at + part.length();
        if (end >= text.length() || u_getCombiningClass(text.char32At(end)) == 0) return true;
    }
    return false;
}

icu::UnicodeString compact(const icu::UnicodeString& lowerBundle) {
    icu::UnicodeString out;
    for (int32_t i = 0; i < lowerBundle.length();) {
        UChar32 c = lowerBundle.char32At(i);
        if (!isSeparator(c)) out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

// Splits a rule into its first grapheme cluster and the rest.
struct Rule {
    icu::UnicodeString lead;
    icu::UnicodeString pattern;
};

Rule split(const std::string& utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    // Two leading ASCII characters can never join into one cluster (a CR LF
    // pair aside, whose first character selects no rule either way).
    int32_t end = 1;
    if (text.length() > 1 && !(text[0] < 0x80 && text[1] < 0x80)) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status)) {
            it->setText(text);
            int32_t next = it->following(0);
            end = next == icu::BreakIterator::DONE ? text.length() : next;
        } else {
            end = U16_LENGTH(text.char32At(0));
        }
    }
    if (text.isEmpty()) end = 0;
    return {icu::UnicodeString(text, 0, end), icu::UnicodeString(text, end)};
}

}  // namespace

bool hides(const std::vector<std::string>& rules, const std::string& bundle,
           const std::string& name) {
    if (rules.empty()) return false;
    const icu::UnicodeString b = lowered(bundle);
    const icu::UnicodeString c = compact(b);
    const icu::UnicodeString n = lowered(name);

    // An exception is compared as written: only a lower-case identifier can
    // ever equal "!" followed by the lower-cased bundle identifier.
    const icu::UnicodeString exception = icu::UnicodeString(u"!") + b;
    for (const std::string& rule : rules)
        if (canonical(icu::UnicodeString::fromUTF8(rule)) == exception) return false;

    for (const std::string& text : rules) {
        if (text.empty()) continue;
        Rule rule = split(text);
        icu::UnicodeString p = rule.pattern;
        p.toLower(icu::Locale::getRoot());
        p = canonical(p);
        if (rule.lead == u"=") {
            if (b == p) return true;
        } else if (rule.lead == u"~") {
            if (!p.isEmpty() && contains(c, p)) return true;
        } else if (rule.lead == u"@") {
            if (n == p) return true;
        }
    }
    return false;
}

bool mayHide(const std::vector<std::string>& rules) {
    for (const std::string& rule : rules) {
        if (rule.empty()) continue;
        // A rule whose leading cluster is "=", "@" or "~" starts with that
        // byte; a longer cluster selects no rule, which this overestimates.
        if (rule[0] == '=' || rule[0] == '@') return true;
        if (rule[0] == '~' && rule.size() > 1) return true;
    }
    return false;
}

}  // namespace helper
