// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/wildcard.h"

#include <algorithm>

namespace pv {

// An empty pattern is not "everything"; it matches only an empty name, since match then needs both
// lists to be used up.
Wildcard::Wildcard(const QString& pattern) {
    everything_ = !pattern.isEmpty() &&
                  (pattern == QLatin1String("*.*") ||
                   std::all_of(pattern.begin(), pattern.end(),
                               [](QChar c) { return c == u'*'; }));
    // Pattern and name are both case-folded and turned into code points, so '?' takes a whole
    // character even outside the 16-bit range.
    pattern_ = pattern.toCaseFolded().toUcs4();
    // A dot before a final run of stars may also stand for the end of the name.
    qsizetype end = pattern_.size();
    while (end > 0 && pattern_[end - 1] == U'*') --end;
    // The dot must be followed by at least one star: for "*.*", end is 2 of 3 and the character
    // before it is '.', so withoutDotTail_ becomes "*". A pattern ending in "." alone gets no dot
    // tail.
    dotTail_ = end > 0 && end < pattern_.size() && pattern_[end - 1] == U'.';
    if (dotTail_) withoutDotTail_ = pattern_.first(end - 1);
}

bool Wildcard::matches(const QString& name) const {
    if (everything_) return true;
    const QList<uint> folded = name.toCaseFolded().toUcs4();
    return match(folded, pattern_) || (dotTail_ && match(folded, withoutDotTail_));
}

bool Wildcard::match(const QList<uint>& name, const QList<uint>& pattern) {
    // starP is the last star seen and starN the name position where that star's run currently
    // ends.
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            // On a mismatch after a star, the star takes one more name character and the pattern
            // resumes just after the star.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

bool matchesWildcard(const QString& name, const QString& pattern) {
    return Wildcard(pattern).matches(name);
}

}  // namespace pv
