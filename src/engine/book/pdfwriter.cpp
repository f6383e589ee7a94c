// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/book/pdfwriter.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace pv {
namespace {

// The message for a failed write: the cause writeErrorCause gives for the errno value, in
// parentheses, or the bare message when it gives none.
QString writeFailure(int error) {
    const QString cause = writeErrorCause(error);
    return QStringLiteral("cannot write the PDF") +
           (cause.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(cause));
}

}  // namespace

// Three fixed decimals, then trailing zeros and a bare point are dropped: 2.5 gives "2.500" and
// then "2.5", 3.0 gives "3". A tiny negative such as -0.0004 rounds to "-0.000", which becomes
// "-0" and is written as "0".
QByteArray pdfNumber(double v) {
    QByteArray s = QByteArray::number(v, 'f', 3);
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
    return s == "-0" ? QByteArray("0") : s;
}

// compressBound gives the largest size compress2 can produce, so one call always has room; the
// buffer is then cut to the size actually written. Any zlib failure is thrown as std::bad_alloc.
QByteArray flateOf(const QByteArray& data, int level) {
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), level) != Z_OK)
        throw std::bad_alloc();
    out.resize(qsizetype(size));
    return out;
}

bool PdfWriter::open(const QString& path, const WriteOptions& options) {
    if (const WriteOutcome opened = file_.open(path, options); !opened.ok()) {
        return fail(QStringLiteral("cannot write %1: %2")
                        .arg(path, opened.cause.isEmpty()
                                       ? QString::fromLocal8Bit(std::strerror(opened.error))
                                       : opened.cause));
    }
    // The binary comment tells transfer tools the file is not text.
    return put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15);
}

// Only the first failure is kept, so error() names the cause and not a later failure that followed
// from it.
bool PdfWriter::fail(const QString& why) {
    if (error_.isEmpty()) error_ = why;
    return false;
}

bool PdfWriter::put(const char* data, qint64 size) {
    if (!error_.isEmpty()) return false;
    // Cleared so that writeFailure sees only the errno this write set.
    errno = 0;
    if (!file_.write(data, std::size_t(size))) return fail(writeFailure(errno));
    // written_ is the byte offset of the next write, which object() records for the
    // cross-reference table.
    written_ += size;
    return true;
}

int PdfWriter::newObject() {
    // offsets_ starts with the free entry 0, so the first number handed out is 1; its offset stays
    // 0 until object() writes it.
    offsets_.push_back(0);
    return int(offsets_.size()) - 1;
}

bool PdfWriter::object(int number, const QByteArray& body) {
    // The offset is taken before the "N 0 obj" line, where the table must point.
    offsets_[std::size_t(number)] = written_;
    return put(QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n");
}

bool PdfWriter::object(int number, const QByteArray& entries, const QByteArray& data) {
    offsets_[std::size_t(number)] = written_;
    return put(QByteArray::number(number) + " 0 obj\n<< " + entries + " /Length " +
               QByteArray::number(data.size()) + " >>\nstream\n") &&
           put(data) && put("\nendstream\nendobj\n", 18);
}

bool PdfWriter::finish(int catalog, int info) {
    // The table's own offset, which startxref names at the end.
    const qint64 xref = written_;
    QByteArray table = "xref\n0 " + QByteArray::number(qsizetype(offsets_.size())) +
                       "\n0000000000 65535 f \n";
    char entry[21];
    // Each entry is exactly 20 bytes: a ten-digit offset, a five-digit generation, "n" and a
    // space-newline. entry holds 21 bytes so snprintf has room for its terminating NUL, which is
    // not copied.
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n",
                      static_cast<long long>(offsets_[i]));
        table += QByteArray(entry, 20);
    }
    table += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets_.size())) + " /Root " +
             QByteArray::number(catalog) + " 0 R /Info " + QByteArray::number(info) +
             " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return put(table);
}

bool PdfWriter::commit(mode_t mode, const std::optional<WriteOptions::Owner>& owner) {
    // After any earlier failure the half-written file never replaces the target.
    if (!error_.isEmpty()) return false;
    file_.setAccess(mode, owner);
    if (const WriteOutcome done = file_.commit(); !done.ok())
        return fail(done.cause.isEmpty() ? writeFailure(done.error)
                                         : QStringLiteral("cannot write the PDF (%1)").arg(done.cause));
    return true;
}

}  // namespace pv
