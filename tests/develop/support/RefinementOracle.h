// The refinement steps written out plainly from their description, on whole arrays: the reference
// the demosaic filter's road (kind Filter) and the line-skip driver's buffer worker (kind Worker)
// are compared with. Medians by sorting, weights in double, every step over its rows in order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DemosaicTestImages.h"

namespace demosaictest {

enum class OracleKind { Filter, Worker };

struct OracleSettings {
    uint32_t word = 0;
    int mode = 1;  // 0 quick, 1 full with 3 x 3 median, 2 full with 5 x 5 median
    bool balance = true;
    double multipliers[4] = {1.0, 1.0, 1.0, 1.0};
    int first = 0;
    int last = -1;  // -1: the height
    OracleKind kind = OracleKind::Filter;
};

inline int Clamp(long v)
{
    return static_cast<int>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// Nearest integer with ties to even, in the default rounding mode.
inline long NearestEven(float v)
{
    return std::lrint(v);
}

inline Mosaic RefinementOracle(Mosaic m, const OracleSettings& s)
{
    const int W = m.W, H = m.H;
    const int first = s.first;
    const int last = s.last < 0 ? H : s.last;
    const bool worker = s.kind == OracleKind::Worker;
    std::vector<long> DR(static_cast<size_t>(W) * H, 0), DB(static_cast<size_t>(W) * H, 0);
    auto dr = [&](int r, int x) -> long& { return DR[static_cast<size_t>(r) * W + x]; };
    auto db = [&](int r, int x) -> long& { return DB[static_cast<size_t>(r) * W + x]; };
    auto col = [&](int r, int x) { return PackedColour(s.word, r, x); };
    auto raw = [&](int r, int x) -> long { return m.at(r, x, col(r, x)); };

    float g[4], inv[4];
    float mm[4];
    for (int i = 0; i < 4; ++i)
        mm[i] = static_cast<float>(s.multipliers[i]);
    const float M = std::max(std::max(mm[0], mm[1]), mm[2]);
    for (int i = 0; i < 4; ++i) {
        g[i] = mm[i] * (1.0f / M);
        inv[i] = 1.0f / g[i];
    }

    if (s.balance)
        for (int r = first; r < last; ++r)
            for (int x = 0; x < W; ++x) {
                for (int c = 0; c < 3; ++c)
                    m.at(r, x, c) = static_cast<uint16_t>(NearestEven(m.at(r, x, c) * g[c]) & 0xFFFF);
                m.at(r, x, 3) = worker ? static_cast<uint16_t>(NearestEven(m.at(r, x, 3) * g[3]) & 0xFFFF) : 0;
            }

    auto green = [&]() {
        for (int r = first + 2; r <= last - 3; ++r)
            for (int x = 2; x <= W - 3; ++x) {
                const int c = col(r, x);
                if (worker && c == 3) {
                    m.at(r, x, 1) = m.at(r, x, 3);
                    continue;
                }
                if (c != 0 && c != 2)
                    continue;
                const long C = m.at(r, x, c);
                const long gu = raw(r - 1, x), gd = raw(r + 1, x), gl = raw(r, x - 1), gr = raw(r, x + 1);
                const long cu = m.at(r - 2, x, c), cd = m.at(r + 2, x, c), cl = m.at(r, x - 2, c),
                           cr = m.at(r, x + 2, c);
                const long V = std::labs(gd - gu) + std::labs(2 * C - cu - cd);
                const long Hz = std::labs(gr - gl) + std::labs(2 * C - cl - cr);
                long G;
                // >> of a negative long is an arithmetic shift with this compiler, as the steps want;
                // the floor division below says the same without relying on it.
                auto half = [](long v) { return static_cast<long>(std::floor(v / 2.0)); };
                if (Hz < V)
                    G = half(gl + gr) + half(2 * C - cl - cr);
                else if (Hz > V)
                    G = half(gu + gd) + half(2 * C - cu - cd);
                else
                    G = static_cast<long>(std::floor((4 * C - cl - cr - cu - cd) / 8.0)) +
                        static_cast<long>(std::floor((gl + gr + gu + gd) / 4.0));
                G = Clamp(G);
                m.at(r, x, 1) = static_cast<uint16_t>(G);
                (c == 0 ? dr(r, x) : db(r, x)) = G - C;
            }
    };
    // Half the sum of the two middle values, or of the pair the mean splits (the second on a tie).
    auto fourWay = [](long a, long d, long b, long c, bool diagonal) {
        const long m4 = static_cast<long>(std::floor((a + b + c + d) / 4.0));
        bool split;
        if (diagonal)
            split = (a > m4 && d > m4 && b < m4 && c < m4) || (a < m4 && d < m4 && b > m4 && c > m4);
        else  // a, d the column pair; b, c the row pair
            split = (a < m4 && d < m4 && b > m4 && c > m4) || (a > m4 && d > m4 && b < m4 && c < m4);
        long sum;
        if (split) {
            sum = std::labs(d - a) < std::labs(c - b) ? a + d : b + c;
        } else {
            long v[4] = {a, b, c, d};
            std::sort(v, v + 4);
            sum = v[1] + v[2];
        }
        return static_cast<long>(std::floor(sum / 2.0));
    };
    auto redAtBlue = [&]() {
        for (int r = first + 2; r <= last - 3; ++r)
            for (int x = 2; x <= W - 3; ++x) {
                const int c = col(r, x);
                if (c != 0 && c != 2)
                    continue;
                auto P = [&](int y, int xx) -> long& { return c == 0 ? db(y, xx) : dr(y, xx); };
                const long e = fourWay(P(r - 1, x - 1), P(r + 1, x + 1), P(r - 1, x + 1), P(r + 1, x - 1), true);
                P(r, x) = e;
                m.at(r, x, c == 0 ? 2 : 0) = static_cast<uint16_t>(Clamp(m.at(r, x, 1) - e));
            }
    };
    auto redBlueAtGreen = [&]() {
        for (int r = first + 2; r <= last - 3; ++r)
            for (int x = 2; x <= W - 3; ++x) {
                const int c = col(r, x);
                if (!(c == 1 || (worker && c == 3)))
                    continue;
                const long eb = fourWay(db(r - 1, x), db(r + 1, x), db(r, x - 1), db(r, x + 1), false);
                db(r, x) = eb;
                m.at(r, x, 2) = static_cast<uint16_t>(Clamp(m.at(r, x, 1) - eb));
                const long er = fourWay(dr(r - 1, x), dr(r + 1, x), dr(r, x - 1), dr(r, x + 1), false);
                dr(r, x) = er;
                m.at(r, x, 0) = static_cast<uint16_t>(Clamp(m.at(r, x, 1) - er));
            }
    };
    auto enhance = [&]() {
        for (int r = first + 2; r <= last - 3; ++r)
            for (int x = 2; x <= W - 3; ++x) {
                const int c = col(r, x);
                if (c != 0 && c != 2)
                    continue;
                const long C = m.at(r, x, c);
                const long gu = raw(r - 1, x), gd = raw(r + 1, x), gl = raw(r, x - 1), gr = raw(r, x + 1);
                const long cu = m.at(r - 2, x, c), cd = m.at(r + 2, x, c), cl = m.at(r, x - 2, c),
                           cr = m.at(r, x + 2, c);
                auto h = [](long v) { return static_cast<long>(std::floor(v / 2.0)); };
                const double E[4] = {double(h(C - cu) + gu), double(h(C - cd) + gd), double(h(C - cl) + gl),
                                     double(h(C - cr) + gr)};
                const long D[4] = {
                    std::labs(C - cu) + std::labs(gd - gu) + std::labs(m.at(r - 1, x, c) - C),
                    std::labs(C - cd) + std::labs(gd - gu) + std::labs(m.at(r + 1, x, c) - C),
                    std::labs(C - cl) + std::labs(gr - gl) + std::labs(m.at(r, x - 1, c) - C),
                    std::labs(C - cr) + std::labs(gr - gl) + std::labs(m.at(r, x + 1, c) - C)};
                double num = 0.0, den = 0.0;
                for (int k = 0; k < 4; ++k) {
                    const double w = 1.0 / static_cast<double>(D[k] + 1);
                    num += w * E[k];
                    den += w;
                }
                const long G = Clamp(static_cast<long>(std::trunc(num / den)));
                m.at(r, x, 1) = static_cast<uint16_t>(G);
                (c == 0 ? dr(r, x) : db(r, x)) = G - C;
            }
    };
    auto median = [](std::vector<long> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto fromDifferences = [&](int r, int x, long mR, long mB) {
        const long G = m.at(r, x, 1);
        const long R = Clamp(G - mR), B = Clamp(G - mB);
        m.at(r, x, 0) = static_cast<uint16_t>(R);
        m.at(r, x, 2) = static_cast<uint16_t>(B);
        m.at(r, x, 1) = static_cast<uint16_t>(Clamp(static_cast<long>(std::floor((mR + mB + R + B) / 2.0))));
    };

    green();
    redAtBlue();
    redBlueAtGreen();
    if (s.mode != 0) {
        enhance();
        redAtBlue();
        redBlueAtGreen();
        const int n = s.mode == 2 ? 5 : 3;
        const int h = n / 2;
        auto window = [&](std::vector<long>& plane, int r, int x) {
            std::vector<long> v;
            for (int dy = -h; dy <= h; ++dy)
                for (int dx = -h; dx <= h; ++dx)
                    v.push_back(plane[static_cast<size_t>(r + dy) * W + x + dx]);
            return median(v);
        };
        if (!worker) {
            // Medians of the planes as they stand; only pixels are written.
            const int r0 = n == 3 ? first + 5 : first + 7, r1 = n == 3 ? last - 6 : last - 8;
            const int x0 = n == 3 ? 5 : 3, x1 = n == 3 ? W - 6 : W - 8;
            for (int r = r0; r <= r1; ++r)
                for (int x = x0; x <= x1; ++x)
                    fromDifferences(r, x, window(DR, r, x), window(DB, r, x));
        } else {
            for (int r = first + n + 2; r <= last - n - 3; ++r)
                for (int x = n + 2; x <= W - n - 3; ++x) {
                    const long a = window(DR, r, x), b = window(DB, r, x);
                    dr(r, x) = a;
                    db(r, x) = b;
                }
            for (int r = first + 4; r <= last - 5; ++r)
                for (int x = 4; x <= W - 5; ++x)
                    fromDifferences(r, x, dr(r, x), db(r, x));
        }
    }
    // The 3 x 3 frame means, from the raw samples.
    for (int r = first; r < last; ++r)
        for (int x = 0; x < W; ++x) {
            if (!(r < 3 || r >= last - 3 || x < 3 || x >= W - 3))
                continue;
            long sum[4] = {0, 0, 0, 0}, count[4] = {0, 0, 0, 0};
            for (int y = r - 1; y <= r + 1; ++y)
                for (int xx = x - 1; xx <= x + 1; ++xx) {
                    if (y < 0 || y >= H || xx < 0 || xx >= W)
                        continue;
                    int f = col(y, xx);
                    const long v = m.at(y, xx, f);
                    if (worker && f == 3)
                        f = 1;
                    sum[f] += v;
                    ++count[f];
                }
            for (int k = 0; k < 3; ++k)
                if (k != col(r, x) && count[k] > 0)
                    m.at(r, x, k) = static_cast<uint16_t>(sum[k] / count[k]);
        }
    if (s.balance)
        for (int r = first; r < last; ++r)
            for (int x = 0; x < W; ++x) {
                const uint16_t g0 = m.at(r, x, 1);
                for (int c = 0; c < 3; ++c)
                    m.at(r, x, c) = static_cast<uint16_t>(Clamp(NearestEven(m.at(r, x, c) * inv[c])));
                m.at(r, x, 3) = g0;
            }
    return m;
}

}  // namespace demosaictest
