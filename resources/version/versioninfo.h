// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace korvanel::version {

// The four fixed version numbers.
struct FixedVersion {
    int major = 0;
    int minor = 0;
    int release = 0;
    int build = 0;
};

// The program's version data: fixed numbers and named string values ("FileVersion",
// "Update", "HomePage", "E-Mail", "ICQ", "CompanyName", "ProductYears" ...).
struct VersionInfo {
    std::optional<FixedVersion> fixed;  // empty: no version data at all
    QHash<QString, QString> strings;

    // The named value; empty when there is none.
    QString value(const QString& key) const { return strings.value(key); }
};

// The data compiled into this program.
VersionInfo programVersion();

// "FileVersion"; when that is empty, the fixed numbers as "major.minor.release.build";
// empty without any version data.
QString versionText(const VersionInfo& info);

// The maker and the product's years, as one line.
QString makerLine(const VersionInfo& info);

}  // namespace korvanel::version
