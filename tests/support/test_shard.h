// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <utility>

// A long data-driven test split over CTest entries that run side by side (kr_test's SHARDS):
// KR7300_TEST_SHARD=i/n keeps the rows whose group falls to part i of n. Without it, or with a
// value that is no such part, every row runs, so no row is ever lost.
inline bool inTestShard(int group) {
    static const std::pair<int, int> shard = [] {
        const QStringList parts = qEnvironmentVariable("KR7300_TEST_SHARD").split(u'/');
        bool partOk = false;
        bool countOk = false;
        const int part = parts.size() == 2 ? parts[0].toInt(&partOk) : 0;
        const int count = parts.size() == 2 ? parts[1].toInt(&countOk) : 0;
        if (!partOk || !countOk || count < 1 || part < 1 || part > count)
            return std::pair{0, 1};
        return std::pair{part - 1, count};
    }();
    return group % shard.second == shard.first;
}
