// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The directory search's match of one name: letters compared ignoring case, '*' any run, '?'
// exactly one character, and a pattern ending in ".*" also matching where the name ends before
// that dot, so "*.*" takes every name, also names without a dot.

#include <QList>
#include <QString>

namespace pv {

// The match, prepared once for a whole listing.
class Wildcard {
public:
    explicit Wildcard(const QString& pattern);
    bool matches(const QString& name) const;

private:
    // '*' and '?' over whole characters; a failed run backtracks only to the last star, so the
    // cost stays at most length times length.
    static bool match(const QList<uint>& name, const QList<uint>& pattern);

    bool everything_ = false;
    bool dotTail_ = false;
    QList<uint> pattern_;
    QList<uint> withoutDotTail_;
};

// The same for one name.
bool matchesWildcard(const QString& name, const QString& pattern);

}  // namespace pv
