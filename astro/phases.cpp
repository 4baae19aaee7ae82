#include "astro/phases.h"

#include <cmath>

#include "astro/calendar.h"
#include "astro/phase_tables.h"
#include "astro/sun_moon.h"
#include "base/rounding.h"
#include "theories/moon_aux.h"

namespace kelvaron {

namespace {

// Mean synodic month of the phase algorithm (Meeus 49.1).
constexpr double MeanSynodicMonth = 29.530588861;
constexpr double HalfSynodicMonth = 14.7652945;
constexpr double AgeTolerance = 0.0000001;  // days

// Consecutive full moons of the principal-phase algorithm lie more than 28
// days apart: the mean lunation is 29.53 days, and the periodic terms and the
// additional corrections move an instant by less than 0.75 days either way.
constexpr double ShortestFullMoonSpacing = 28.0;

// No search, iteration or blue-moon scan needs anywhere near these many steps
// for an instant of the years 1 to 9999 (a search takes two or three probes,
// the age iteration about ten steps, a blue moon comes within about 33
// lunations). They only stop runaway loops for instants the algorithms cannot
// serve (far outside that range, or not finite).
constexpr int MaxSearchProbes = 64;
constexpr int MaxAgeIterations = 200;
constexpr int MaxLunationsToBlueMoon = 200;

[[noreturn]] void NoDateTimePossible() {
    throw E_OutOfAlgorithmRange("No TDateTime possible");
}

double Ordinal(TMoonPhase p) { return static_cast<double>(static_cast<std::uint8_t>(p)); }

// E^power for a power of 0, 1 or 2, chosen from a table rather than by a
// branch that would be mispredicted from term to term; the coefficient times
// 1.0 is the coefficient itself.
double EPowerFactor(int power, double e) {
    const double factors[3] = {1.0, e, e * e};
    return power == 1 || power == 2 ? factors[power] : 1.0;
}

double TermArgument(const TPhaseTerm& term, const TMeanPhase& a) {
    return a.M * term.MulM + a.MPrime * term.MulMPrime + a.F * term.MulF +
           a.Omega * term.MulOmega;
}

// Sum over the terms up to the end mark of coefficient x E^power x the sine
// (or cosine) of the term's argument in degrees. The terms go in blocks: a
// block's arguments are reduced before its trigonometric calls, so that the
// divisions overlap; each term is still SinDeg/CosDeg of its argument, added
// in table order.
template <bool Cosine>
double SumTerms(const TPhaseTerm* table, const TMeanPhase& a) {
    constexpr int BlockTerms = 16;
    double sum = 0.0;
    const TPhaseTerm* term = table;
    for (;;) {
        double factor[BlockTerms];
        double radians[BlockTerms];
        int n = 0;
        for (; n < BlockTerms && !IsEndMark(*term); ++n, ++term) {
            factor[n] = term->Coefficient * EPowerFactor(term->EPower, a.E);
            radians[n] = DegToRadians(Normalize360(TermArgument(*term, a)));
        }
        for (int i = 0; i < n; ++i)
            sum += factor[i] * (Cosine ? std::cos(radians[i]) : std::sin(radians[i]));
        if (n < BlockTerms) break;
    }
    return sum;
}

double SumSineTerms(const TPhaseTerm* table, const TMeanPhase& a) {
    return SumTerms<false>(table, a);
}

double SumCosineTerms(const TPhaseTerm* table, const TMeanPhase& a) {
    return SumTerms<true>(table, a);
}

bool IsPrincipal(TMoonPhase p) {
    return p == mpNew || p == mpFirstQuarter || p == mpFull || p == mpLastQuarter;
}

// The periodic terms of principal phase p (Meeus, table of chapter 49).
const TPhaseTerm* PhaseTermsOf(TMoonPhase p) {
    switch (p) {
        case mpNew: return NewMoonPhaseTerms;
        case mpFull: return FullMoonPhaseTerms;
        case mpFirstQuarter:
        case mpLastQuarter: return QuarterPhaseTerms;
        default: throw E_OutOfAlgorithmRange("Invalid TMoonPhase");
    }
}

// The most that the periodic terms, W and the additional corrections can
// move principal phase p away from its mean phase, for eccentricity factor
// e: the sum of their coefficients' magnitudes (with |E| and |E|^2 where
// the terms carry E). About 0.65 days for new and full moons, 0.85 for the
// quarters, near E = 1.
//
// The magnitudes are summed once, by the power of E that the terms carry
// (the tables are constant), so that a search pays three products for the
// bound instead of a pass over some fifty terms. The bound only decides
// whether a probe that cannot matter is skipped; the tenth of a second added
// to it in PrincipalInstantBounds covers the rounding of either way of
// summing.
struct TShiftByEPower {
    double ByPower[3];  // the coefficients' magnitudes times 1, E, E^2
};

TShiftByEPower ShiftByEPower(TMoonPhase p) {
    TShiftByEPower s{};
    const auto add = [&](const TPhaseTerm* terms) {
        for (const TPhaseTerm* term = terms; !IsEndMark(*term); ++term) {
            const int power = term->EPower == 1 || term->EPower == 2 ? term->EPower : 0;
            s.ByPower[power] += std::fabs(term->Coefficient);
        }
    };
    add(PhaseTermsOf(p));
    if (p == mpFirstQuarter || p == mpLastQuarter) add(QuarterWTerms);
    for (const TPhaseCorrection* c = PhaseAdditionalCorrections; !IsEndMark(*c); ++c)
        s.ByPower[0] += std::fabs(c->Coefficient);
    return s;
}

double LargestShiftFromMean(TMoonPhase p, double e) {
    static const TShiftByEPower NewMoon = ShiftByEPower(mpNew);
    static const TShiftByEPower FullMoon = ShiftByEPower(mpFull);
    static const TShiftByEPower Quarter = ShiftByEPower(mpFirstQuarter);
    const TShiftByEPower& s = p == mpNew ? NewMoon : p == mpFull ? FullMoon : Quarter;
    const double ae = std::fabs(e);
    return s.ByPower[0] + s.ByPower[1] * ae + s.ByPower[2] * (ae * ae);
}

// Where PrincipalPhaseInstant(s, p) can lie: within LargestShiftFromMean of
// the mean phase, widened by a tenth of a second for the rounding of the
// sum. For an instant the algorithm cannot serve the bounds are NaN, and no
// comparison with them holds, so no probe is skipped.
struct TInstantBounds {
    TDateTime Earliest;
    TDateTime Latest;
};

TInstantBounds PrincipalInstantBounds(TDateTime s, TMoonPhase p) {
    constexpr double Rounding = 1e-6;  // days
    const TMeanPhase a = MeanPhaseArguments(s, p);
    const double shift = LargestShiftFromMean(p, a.E) + Rounding;
    return TInstantBounds{DateTimeFromJulian(a.JDE - shift), DateTimeFromJulian(a.JDE + shift)};
}

// The search's first probe, at s, is needless when its instant must lie on
// the far side of t from the instant sought, and cannot be exactly 0 (which
// the search refuses): it would neither end the search nor raise. Within
// the years 1 to 9999, PrincipalPhaseInstant(s) lies some 10 days before to
// 21 days after s (the mean phase of the lunation count nearest s is within
// half a lunation of s + 5.1 days), so the first probe, 28 days from t, is
// always skipped there; tens of thousands of years away the mean phase
// drifts from s by days, and only the bounds decide.
bool FirstProbeIsLater(TDateTime s, TMoonPhase p, TDateTime t) {
    const TInstantBounds b = PrincipalInstantBounds(s, p);
    return b.Earliest > t && (b.Earliest > 0.0 || b.Latest < 0.0);
}

bool FirstProbeIsEarlier(TDateTime s, TMoonPhase p, TDateTime t) {
    const TInstantBounds b = PrincipalInstantBounds(s, p);
    return b.Latest < t && (b.Earliest > 0.0 || b.Latest < 0.0);
}

// The full moons that BlueMoonOnOrAfter(start, zoneOffsetDays) walks
// through: the first at or after start + zoneOffsetDays, then each next one
// searched from one day after the last, so they only grow.
class TFullMoonWalk {
public:
    TFullMoonWalk(TDateTime start, double zoneOffsetDays) : f_(start - 1.0 + zoneOffsetDays) {}
    TDateTime Next() {
        f_ = FollowingPhase(f_ + 1.0, mpFull);
        return f_;
    }

private:
    TDateTime f_;
};

// True when the full moon f follows another full moon of its calendar month
// (the month of f - zoneOffsetDays).
bool IsSecondFullMoonOfItsMonth(TDateTime f, double zoneOffsetDays) {
    int year = 0, m1 = 0, d1 = 0;
    DateTimeToCalendar(f - zoneOffsetDays, year, m1, d1);
    // Only a full moon late in its month can be the second of that month.
    if (d1 < 28) return false;
    int m2 = 0, d2 = 0;
    DateTimeToCalendar(PrecedingPhase(f - 5.0, mpFull) - zoneOffsetDays, year, m2, d2);
    // Two full moons 29.5 days apart with the same month lie in one year.
    return m1 == m2;
}

}  // namespace

TMeanPhase MeanPhaseArguments(TDateTime t, TMoonPhase p) {
    // Meeus 49.1 to 49.7; k = 0 is the new moon of 2000-01-06.
    const double t0 = CenturiesSinceJ2000(t);
    const double f = Ordinal(p) * 0.125;
    TMeanPhase a;
    a.k = RoundHalfEven(t0 * 1236.85 - f) + f;
    const double k = a.k;
    const double T = k / 1236.85;
    const double T2 = T * T;
    const double T3 = T2 * T;
    const double T4 = T3 * T;
    a.JDE = 2451550.09766 + MeanSynodicMonth * k + 0.00015437 * T2 - 0.00000015 * T3 +
            0.00000000073 * T4;
    a.M = 2.5534 + 29.1053567 * k - 0.0000014 * T2 - 0.00000011 * T3;
    a.MPrime = 201.5643 + 385.81693528 * k + 0.0107582 * T2 + 0.00001238 * T3 -
               0.000000058 * T4;
    a.F = 160.7108 + 390.67050284 * k - 0.0016118 * T2 - 0.00000227 * T3 + 0.000000011 * T4;
    a.Omega = 124.7746 - 1.56375588 * k + 0.0020672 * T2 + 0.00000215 * T3;
    // From the date passed in, not from T: the instant found depends very
    // slightly on the date it is computed from.
    a.E = EccentricityFactor(t);
    return a;
}

TDateTime PrincipalPhaseInstant(TDateTime t, TMoonPhase p) {
    const TPhaseTerm* terms = PhaseTermsOf(p);
    const TMeanPhase a = MeanPhaseArguments(t, p);
    double jde = a.JDE + SumSineTerms(terms, a);
    if (p == mpFirstQuarter) jde += SumCosineTerms(QuarterWTerms, a);
    if (p == mpLastQuarter) jde -= SumCosineTerms(QuarterWTerms, a);

    // The additional corrections, in blocks as the terms above.
    const double T = a.k / 1236.85;
    constexpr int BlockTerms = 16;
    const TPhaseCorrection* c = PhaseAdditionalCorrections;
    for (;;) {
        double coefficient[BlockTerms];
        double radians[BlockTerms];
        int n = 0;
        for (; n < BlockTerms && !IsEndMark(*c); ++n, ++c) {
            coefficient[n] = c->Coefficient;
            radians[n] = DegToRadians(Normalize360(c->Constant + c->RateK * a.k + c->T2 * T * T));
        }
        for (int i = 0; i < n; ++i) jde += coefficient[i] * std::sin(radians[i]);
        if (n < BlockTerms) break;
    }
    return DateTimeFromJulian(jde);
}

TDateTime IntermediatePhaseInstant(TDateTime t, TMoonPhase p) {
    const double target = Ordinal(p) * SynodicMonth * 0.125;
    TDateTime x = t;
    for (int step = 0; step < MaxAgeIterations; ++step) {
        double c = MoonAgeDays(x) - target;
        if (!std::isfinite(c)) break;
        // Only a lead of more than half a month is folded back; a Moon younger
        // than the target moves the instant forward.
        if (c > HalfSynodicMonth) c -= SynodicMonth;
        x = x - c;
        if (std::fabs(c) < AgeTolerance) return x;
    }
    NoDateTimePossible();
}

TDateTime PhaseInstantNear(TDateTime t, TMoonPhase p) {
    switch (p) {
        case mpNew:
        case mpFirstQuarter:
        case mpFull:
        case mpLastQuarter: return PrincipalPhaseInstant(t, p);
        case mpWaxingCrescent:
        case mpWaxingGibbous:
        case mpWaningGibbous:
        case mpWaningCrescent: return IntermediatePhaseInstant(t, p);
    }
    return 0.0;
}

// Probes 28 days apart, less than a lunation, so no instant is passed over.
// For a principal phase the first probe is skipped when it cannot matter
// (FirstProbeIsLater); the search then goes on exactly as after it.
TDateTime PrecedingPhase(TDateTime t, TMoonPhase p) {
    if (!std::isfinite(t)) NoDateTimePossible();
    TDateTime s = t + 28.0;
    TDateTime r = s;
    if (r > t && IsPrincipal(p) && FirstProbeIsLater(s, p, t)) s = s - 28.0;
    for (int probe = 0; r > t; ++probe) {
        if (probe == MaxSearchProbes) NoDateTimePossible();
        r = PhaseInstantNear(s, p);
        if (r == 0.0) NoDateTimePossible();
        s = s - 28.0;
    }
    return r;
}

TDateTime FollowingPhase(TDateTime t, TMoonPhase p) {
    if (!std::isfinite(t)) NoDateTimePossible();
    TDateTime s = t - 28.0;
    TDateTime r = s;
    if (r < t && IsPrincipal(p) && FirstProbeIsEarlier(s, p, t)) s = s + 28.0;
    for (int probe = 0; r < t; ++probe) {
        if (probe == MaxSearchProbes) NoDateTimePossible();
        r = PhaseInstantNear(s, p);
        if (r == 0.0) NoDateTimePossible();
        s = s + 28.0;
    }
    return r;
}

TDateTime BlueMoonOnOrAfter(TDateTime start, double zoneOffsetDays) {
    if (!std::isfinite(start) || !std::isfinite(zoneOffsetDays)) NoDateTimePossible();
    TFullMoonWalk walk(start, zoneOffsetDays);
    for (int lunation = 0; lunation < MaxLunationsToBlueMoon; ++lunation) {
        const TDateTime f = walk.Next();
        if (IsSecondFullMoonOfItsMonth(f, zoneOffsetDays)) return f;
    }
    NoDateTimePossible();
}

// True when BlueMoonOnOrAfter(start, 0) - start < SynodicMonth for the new
// moon `start` of the lunation, found by the same walk, but only through the
// full moons that can lie less than SynodicMonth after start; the walk to the
// next blue moon itself takes up to some 33 lunations. Its full moons only
// grow, so once one lies SynodicMonth or more after start, any blue moon the
// walk would still find lies there too: the answer is false. The next full
// moon lies more than ShortestFullMoonSpacing after the last one, so the
// walk also ends when that already reaches SynodicMonth; in practice the
// lunation's one full moon decides.
bool LunationHasBlueMoon(std::int32_t lunation) {
    const TDateTime start = LunationPhaseInstant(lunation, mpNew);
    TFullMoonWalk walk(start, 0.0);
    for (int step = 0; step < MaxLunationsToBlueMoon; ++step) {
        const TDateTime f = walk.Next();
        if (!(f - start < SynodicMonth)) return false;
        if (IsSecondFullMoonOfItsMonth(f, 0.0)) return true;
        if (f - start + ShortestFullMoonSpacing >= SynodicMonth) return false;
    }
    NoDateTimePossible();
}

std::int64_t LunationNumber(TDateTime t) {
    return RoundHalfEvenInt64((PrecedingPhase(t, mpNew) - LunationEpoch) / SynodicMonth) + 1;
}

TDateTime LunationPhaseInstant(std::int32_t lunation, TMoonPhase p) {
    // Two days before the mean beginning of the lunation.
    return FollowingPhase((static_cast<double>(lunation) - 1.0) * SynodicMonth + LunationEpoch - 2.0,
                          p);
}

}  // namespace kelvaron
