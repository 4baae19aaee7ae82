#include "theories/moon_elp.h"

#include <cmath>
#include <cstdlib>
#include <span>

#include "theories/theory_tables.h"

namespace kelvaron {

namespace {

// Precession in longitude, 5029.0966" per century, in degrees.
constexpr double PrecessionPerCentury = 1.3969712777777776;

// Mean longitudes of ELP-2000/82 (arcseconds divided by 3600): degrees and
// degrees per Julian century, Mercury to Neptune without the Earth.
constexpr double PlanetLongitudes[7][2] = {
    {252.25090551666668, 149472.67463582777},
    {181.97980084722224, 58517.81567598611},
    {355.4332746277778, 19140.299331344446},
    {34.35148392222222, 3034.905674613889},
    {50.07747137222223, 1222.1137942555554},
    {314.0550051138889, 428.4669983138889},
    {304.3486654861111, 218.48620020555555},
};

bool IsCoordinate(std::int32_t c) { return c >= 0 && c <= 2; }

// Row k of a table, or the end mark for a row the table does not hold.
template <class TRow>
TRow RowOf(std::span<const TRow> table, std::int32_t k) {
    if (k < 0 || static_cast<std::size_t>(k) >= table.size()) return TRow{};
    return table[static_cast<std::size_t>(k)];
}

// The eccentricity correction of Meeus, chapter 47: a term carries the factor
// E once per unit of its multiplier of l'. Chosen from a table rather than by
// a branch on the multiplier, which would be mispredicted row after row;
// multiplying by 1.0 leaves the other amplitudes as they are.
void ScaleByEccentricity(TElpMainTerm& row, double e) {
    const double factors[3] = {1.0, e, e * e};
    const int power = std::abs(row.iLPrime);
    row.amplitude *= power <= 2 ? factors[power] : 1.0;
}

// The arguments of the main problem: the full polynomials.
struct TMainArguments {
    double D, lPrime, l, F;
};

TMainArguments MainArguments(TDateTime t) {
    TMainArguments a{};
    a.D = ElpArgument(t, faElongation, 4);
    a.lPrime = ElpArgument(t, faSunAnomaly, 4);
    a.l = ElpArgument(t, faMoonAnomaly, 4);
    a.F = ElpArgument(t, faArgLatitude, 4);
    return a;
}

constexpr int MaxMultipleD = ElpMaxMultipleD;  // from 0
constexpr int MaxMultipleLPrime = ElpMaxMultipleLPrime;
constexpr int MaxMultipleL = ElpMaxMultipleL;
constexpr int MaxMultipleF = ElpMaxMultipleF;
constexpr int ColumnsD = ElpColumnsD;
constexpr int ColumnsLPrime = ElpColumnsLPrime;
constexpr int ColumnsL = ElpColumnsL;
constexpr int ColumnsF = ElpColumnsF;

// The unit vectors of the multiples -max .. max of an angle in degrees in
// [0, 360): one sine and one cosine, the other multiples by the
// angle-addition formulas; multiple m in out[max + m].
void FillMultiples(double degrees, int max, TCosSin* out) {
    const TCosSin one = CosSinDeg(degrees);
    out[max] = TCosSin{1.0, 0.0};
    TCosSin v = one;
    for (int m = 1; m <= max; ++m) {
        if (m > 1) v = AddAngles(v, one);
        out[max + m] = v;
        out[max - m] = TCosSin{v.Cos, -v.Sin};
    }
}

// What the main problem needs of one instant: the unit vectors of every
// combination iD D + il' l' of the multiples held, and of every il l + iF F.
// A row's term is then one more angle addition of two of them: its sine
// (or cosine) costs two products and a sum instead of a reduction of the
// summed argument and a call of the sine. Built once per instant (once per
// series for a theory object, whose evaluators recompute their arguments);
// never kept between calls.
struct TMainMultiples {
    TMainArguments Arguments;  // for rows with multipliers beyond the tables
    TCosSin DLPrime[ColumnsD * ColumnsLPrime];  // [iD * 5 + (il' + 2)]
    TCosSin LF[ColumnsL * ColumnsF];             // [(il + 4) * 7 + (iF + 3)]
};

TMainMultiples MainMultiples(const TMainArguments& a) {
    TMainMultiples e{};
    e.Arguments = a;
    TCosSin d[2 * MaxMultipleD + 1], lPrime[ColumnsLPrime], l[ColumnsL], f[ColumnsF];
    FillMultiples(a.D, MaxMultipleD, d);
    FillMultiples(a.lPrime, MaxMultipleLPrime, lPrime);
    FillMultiples(a.l, MaxMultipleL, l);
    FillMultiples(a.F, MaxMultipleF, f);
    for (int i = 0; i < ColumnsD; ++i) {
        for (int j = 0; j < ColumnsLPrime; ++j)
            e.DLPrime[i * ColumnsLPrime + j] = AddAngles(d[MaxMultipleD + i], lPrime[j]);
    }
    for (int i = 0; i < ColumnsL; ++i) {
        for (int j = 0; j < ColumnsF; ++j) e.LF[i * ColumnsF + j] = AddAngles(l[i], f[j]);
    }
    return e;
}

// The unit vector of a main-problem row's argument iD D + il' l' + il l +
// iF F: the angle addition of its two halves, or, for a row with a
// multiplier beyond the tables of multiples (none of Meeus's), the cosine
// and sine of its summed argument.
template <class TRow>
inline TCosSin MainRowCosSin(const TRow& row, const TMainMultiples& e) {
    unsigned i = 0, j = 0;
    if (ElpRowHalves(row.iD, row.iLPrime, row.iL, row.iF, i, j)) [[likely]]
        return AddAngles(e.DLPrime[i], e.LF[j]);
    const TMainArguments& a = e.Arguments;
    const double argument = row.iD * a.D + row.iLPrime * a.lPrime + row.iL * a.l + row.iF * a.F;
    return CosSinDeg(argument);
}

// The arguments of the perturbation series: linear parts only.
struct TLinearArguments {
    double T, D, lPrime, l, F, LPrime;
};

TLinearArguments LinearArguments(TDateTime t) {
    TLinearArguments a{};
    a.T = CenturiesSinceJ2000(t);
    a.D = ElpArgument(t, faElongation, 1);
    a.lPrime = ElpArgument(t, faSunAnomaly, 1);
    a.l = ElpArgument(t, faMoonAnomaly, 1);
    a.F = ElpArgument(t, faArgLatitude, 1);
    a.LPrime = ElpArgument(t, faMoonLongitude, 1);
    return a;
}

double PlanetMeanLongitudeAt(double T, std::int32_t i) {
    return Normalize360(PlanetLongitudes[i][0] + PlanetLongitudes[i][1] * T);
}

// The eleven arguments of each planetary table, in its multipliers' order;
// the Earth's mean longitude is L' - D - 180 with the linear L' and D.
struct TPlanetaryArguments {
    double Table1[11];
    double Table2[11];
};

TPlanetaryArguments PlanetaryArguments(const TLinearArguments& a) {
    double p[7];
    for (std::int32_t i = 0; i < 7; ++i) p[i] = PlanetMeanLongitudeAt(a.T, i);
    const double earth = a.LPrime - a.D - 180.0;
    return TPlanetaryArguments{{p[0], p[1], earth, p[2], p[3], p[4], p[5], p[6], a.D, a.l, a.F},
                               {p[0], p[1], earth, p[2], p[3], p[4], p[5], a.D, a.lPrime, a.l, a.F}};
}

// ---------------------------------------------------------------------------
// Series evaluation, generic in how a row is read: readRow(row, k) fills row
// k, a virtual accessor of a theory object or a table read directly. A row
// of amplitude 0 adds nothing and ends the series, so it is not evaluated.

// The main problem: amplitude x the sine of each row's argument (the
// cosine for the distance), added in row order up to the end mark.
template <bool Cosine, class TReadRow>
double SumMainRows(TReadRow readRow, const TMainMultiples& e) {
    double sum = 0.0;
    TElpMainTerm row{};
    for (std::int32_t k = 0;; ++k) {
        readRow(row, k);
        if (row.amplitude == 0.0) break;
        const TCosSin v = MainRowCosSin(row, e);
        sum += row.amplitude * (Cosine ? v.Cos : v.Sin);
    }
    return sum;
}

// E^2, E, 1, E, E^2: the factor of a row by its multiplier of l' from -2 to
// 2, as ScaleByEccentricity multiplies a row's amplitude.
struct TEccentricityScale {
    double ByMultiple[5];
};

TEccentricityScale EccentricityScale(double e) { return {{e * e, e, 1.0, e, e * e}}; }

// Series 1 and 3 of TMoonELP_Meeus in one pass over table 47.A, arranged for
// evaluation: every term and both sums are those of SumMainRows through the
// accessor, whose amplitudes are those of the table times the factor of
// ScaleByEccentricity. Series 3 begins with its constant (the cosine of 0 is
// 1, so its term is the amplitude itself); a row that is not one of series 3
// has distance amplitude 0, and the last row longitude amplitude 0: their
// terms are zeros, which leave a sum as it is.
void SumMeeusLongitudeDistance(const TEccentricityScale& scale, const TMainMultiples& e,
                               double& longitude, double& distance) {
    double sumL = 0.0;
    double sumR = ElpMainDistanceTable[0].amplitude;
    for (const TElpIndexedTerm& row : ElpIndexedLongitudeDistance) {
        if (row.First == 0.0 && row.Second == 0.0) break;
        const TCosSin v = AddAngles(e.DLPrime[row.DLPrime], e.LF[row.LF]);
        const double factor = scale.ByMultiple[row.LPrimeColumn];
        sumL += row.First * factor * v.Sin;
        sumR += row.Second * factor * v.Cos;
    }
    longitude = sumL;
    distance = sumR;
}

// Series 2 of TMoonELP_Meeus, as SumMainRows sums it through the accessor.
double SumMeeusLatitude(const TEccentricityScale& scale, const TMainMultiples& e) {
    double sum = 0.0;
    for (const TElpIndexedTerm& row : ElpIndexedLatitude) {
        if (row.First == 0.0) break;
        const TCosSin v = AddAngles(e.DLPrime[row.DLPrime], e.LF[row.LF]);
        sum += row.First * scale.ByMultiple[row.LPrimeColumn] * v.Sin;
    }
    return sum;
}

// The perturbations: amplitude x sin(argument) up to the end mark.
template <class TRow, class TReadRow, class TArgument>
double SumSineRows(TReadRow readRow, TArgument argumentOf) {
    double sum = 0.0;
    TRow row{};
    for (std::int32_t k = 0;; ++k) {
        readRow(row, k);
        if (row.amplitude == 0.0) break;
        sum += row.amplitude * CosSinDeg(argumentOf(row)).Sin;
    }
    return sum;
}

template <class TReadRow>
double SumFigureRows(TReadRow readRow, const TLinearArguments& a) {
    const double zeta = a.LPrime + PrecessionPerCentury * a.T;
    return SumSineRows<TElpFigureTerm>(readRow, [&](const TElpFigureTerm& row) {
        return row.iZeta * zeta + row.iD * a.D + row.iLPrime * a.lPrime + row.iL * a.l +
               row.iF * a.F + row.phase;
    });
}

// The two planetary tables differ only in which eleven arguments their
// multipliers apply to.
template <class TReadRow>
double SumPlanetaryRows(TReadRow readRow, const double (&x)[11]) {
    return SumSineRows<TElpPlanetaryTerm>(readRow, [&](const TElpPlanetaryTerm& row) {
        double argument = 0.0;
        for (int j = 0; j < 11; ++j) argument += row.i[j] * x[j];
        return argument + row.phase;
    });
}

// ---------------------------------------------------------------------------
// How the groups combine their series and the coordinates their groups, for
// a theory object and for the direct evaluation alike. TGroups offers the
// seven groups of one coordinate c as MainProblem(c) ...
// SolarEccentricityPerturbation(c).

template <class TSumSeries>
double EarthFigureGroup(TSumSeries sum, std::int32_t c, double T) {
    return sum(7 + c) * T + sum(4 + c);
}

template <class TSumSeries1, class TSumSeries2>
double PlanetaryGroup(TSumSeries1 sum1, TSumSeries2 sum2, std::int32_t c, double T) {
    return sum1(13 + c) * T + sum1(10 + c) + sum2(16 + c) + sum2(19 + c) * T;
}

template <class TGroups>
double LongitudeOf(const TGroups& g, double LPrime) {
    return g.MainProblem(mcLongitude) / 3600.0 + LPrime +
           g.EarthFigurePerturbation(mcLongitude) / 3600.0 +
           g.PlanetaryPerturbation(mcLongitude) / 3600.0 +
           g.TidalPerturbation(mcLongitude) / 3600.0 +
           g.MoonFigurePerturbation(mcLongitude) / 3600.0 +
           g.RelativisticPerturbation(mcLongitude) / 3600.0 +
           g.SolarEccentricityPerturbation(mcLongitude) / 3600.0;
}

template <class TGroups>
double LatitudeOf(const TGroups& g) {
    return g.MainProblem(mcLatitude) / 3600.0 + g.EarthFigurePerturbation(mcLatitude) / 3600.0 +
           g.PlanetaryPerturbation(mcLatitude) / 3600.0 +
           g.TidalPerturbation(mcLatitude) / 3600.0 +
           g.MoonFigurePerturbation(mcLatitude) / 3600.0 +
           g.RelativisticPerturbation(mcLatitude) / 3600.0 +
           g.SolarEccentricityPerturbation(mcLatitude) / 3600.0;
}

template <class TGroups>
double RadiusOf(const TGroups& g) {
    return g.MainProblem(mcDistance) + g.EarthFigurePerturbation(mcDistance) +
           g.PlanetaryPerturbation(mcDistance) + g.TidalPerturbation(mcDistance) +
           g.MoonFigurePerturbation(mcDistance) + g.RelativisticPerturbation(mcDistance) +
           g.SolarEccentricityPerturbation(mcDistance);
}

// ---------------------------------------------------------------------------
// TMoonELP_Meeus evaluated without an object: its tables read directly with
// the scaling its accessor applies, its empty groups as the zeros they
// return, and the arguments computed once instead of once per series.
// Every term and every sum is the one the object gives, in the same order.
class TMeeusDirect {
public:
    explicit TMeeusDirect(TDateTime date)
        : Scale_(EccentricityScale(EccentricityFactor(date))),
          Main_(MainMultiples(MainArguments(date))),
          Linear_(LinearArguments(date)),
          Planetary_(PlanetaryArguments(Linear_)) {
        SumMeeusLongitudeDistance(Scale_, Main_, MainLongitude_, MainDistance_);
    }

    double MainProblem(std::int32_t c) const {
        switch (c) {
            case mcLongitude: return MainLongitude_;
            case mcLatitude: return SumMeeusLatitude(Scale_, Main_);
            default: return MainDistance_;
        }
    }
    double EarthFigurePerturbation(std::int32_t c) const {
        return EarthFigureGroup(
            [&](std::int32_t series) {
                const std::span<const TElpFigureTerm> table = ElpFigureTables[series - 4];
                return SumFigureRows(
                    [&](TElpFigureTerm& row, std::int32_t k) { row = RowOf(table, k); }, Linear_);
            },
            c, Linear_.T);
    }
    double PlanetaryPerturbation(std::int32_t c) const {
        const auto sum = [&](std::int32_t series, const double (&x)[11]) {
            const std::span<const TElpPlanetaryTerm> table = ElpPlanetaryTables[series - 10];
            return SumPlanetaryRows(
                [&](TElpPlanetaryTerm& row, std::int32_t k) { row = RowOf(table, k); }, x);
        };
        return PlanetaryGroup([&](std::int32_t series) { return sum(series, Planetary_.Table1); },
                              [&](std::int32_t series) { return sum(series, Planetary_.Table2); },
                              c, Linear_.T);
    }
    double TidalPerturbation(std::int32_t /*c*/) const { return 0.0; }
    double MoonFigurePerturbation(std::int32_t /*c*/) const { return 0.0; }
    double RelativisticPerturbation(std::int32_t /*c*/) const { return 0.0; }
    double SolarEccentricityPerturbation(std::int32_t /*c*/) const { return 0.0; }

private:
    TEccentricityScale Scale_;
    TMainMultiples Main_;
    TLinearArguments Linear_;
    TPlanetaryArguments Planetary_;
    double MainLongitude_ = 0.0;
    double MainDistance_ = 0.0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Coordinates

double TMoonELP::CalcLongitude() {
    return LongitudeOf(*this, ElpArgument(CalcDate, faMoonLongitude, 4));
}

double TMoonELP::CalcLatitude() { return LatitudeOf(*this); }

double TMoonELP::CalcRadius() { return RadiusOf(*this); }

// ---------------------------------------------------------------------------
// Groups

double TMoonELP::MainProblem(std::int32_t c) const {
    if (!IsCoordinate(c)) return 0.0;
    return SumMainSeries(1 + c);
}

double TMoonELP::EarthFigurePerturbation(std::int32_t c) const {
    if (!IsCoordinate(c)) return 0.0;
    return EarthFigureGroup([this](std::int32_t series) { return SumFigureSeries(series); }, c,
                            CenturiesSinceJ2000(CalcDate));
}

double TMoonELP::PlanetaryPerturbation(std::int32_t c) const {
    if (!IsCoordinate(c)) return 0.0;
    return PlanetaryGroup([this](std::int32_t series) { return SumPlanetarySeries1(series); },
                          [this](std::int32_t series) { return SumPlanetarySeries2(series); }, c,
                          CenturiesSinceJ2000(CalcDate));
}

double TMoonELP::TidalPerturbation(std::int32_t c) const {
    if (!IsCoordinate(c)) return 0.0;
    const double T = CenturiesSinceJ2000(CalcDate);
    return SumShortSeries(25 + c, &TMoonELP::TidalTerm) * T +
           SumShortSeries(22 + c, &TMoonELP::TidalTerm);
}

double TMoonELP::MoonFigurePerturbation(std::int32_t c) const {
    if (!IsCoordinate(c)) return 0.0;
    return SumShortSeries(28 + c, &TMoonELP::MoonFigureTerm);
}

double TMoonELP::RelativisticPerturbation(std::int32_t c) const {
    if (!IsCoordinate(c)) return 0.0;
    return SumShortSeries(31 + c, &TMoonELP::RelativisticTerm);
}

double TMoonELP::SolarEccentricityPerturbation(std::int32_t c) const {
    if (!IsCoordinate(c)) return 0.0;
    const double T = CenturiesSinceJ2000(CalcDate);
    return SumEccentricitySeries(34 + c) * (T * T);
}

double TMoonELP::PlanetMeanLongitude(std::int32_t i) const {
    if (i < 0 || i > 6) return 0.0;
    return PlanetMeanLongitudeAt(CenturiesSinceJ2000(CalcDate), i);
}

// ---------------------------------------------------------------------------
// Series evaluators: each computes its arguments and reads its rows through
// the object's accessor.

double TMoonELP::SumMainSeries(std::int32_t series) const {
    const auto readRow = [&](TElpMainTerm& row, std::int32_t k) { MainProblemTerm(row, series, k); };
    const TMainMultiples e = MainMultiples(MainArguments(CalcDate));
    return series == 3 ? SumMainRows<true>(readRow, e) : SumMainRows<false>(readRow, e);
}

double TMoonELP::SumFigureSeries(std::int32_t series) const {
    return SumFigureRows(
        [&](TElpFigureTerm& row, std::int32_t k) { EarthFigureTerm(row, series, k); },
        LinearArguments(CalcDate));
}

double TMoonELP::SumPlanetarySeries1(std::int32_t series) const {
    return SumPlanetaryRows(
        [&](TElpPlanetaryTerm& row, std::int32_t k) { PlanetaryTerm(row, series, k); },
        PlanetaryArguments(LinearArguments(CalcDate)).Table1);
}

double TMoonELP::SumPlanetarySeries2(std::int32_t series) const {
    return SumPlanetaryRows(
        [&](TElpPlanetaryTerm& row, std::int32_t k) { PlanetaryTerm(row, series, k); },
        PlanetaryArguments(LinearArguments(CalcDate)).Table2);
}

double TMoonELP::SumShortSeries(std::int32_t series, TShortTermAccessor accessor) const {
    const TLinearArguments a = LinearArguments(CalcDate);
    return SumSineRows<TElpShortTerm>(
        [&](TElpShortTerm& row, std::int32_t k) { (this->*accessor)(row, series, k); },
        [&](const TElpShortTerm& row) {
            return row.iD * a.D + row.iLPrime * a.lPrime + row.iL * a.l + row.iF * a.F +
                   row.phase;
        });
}

double TMoonELP::SumEccentricitySeries(std::int32_t series) const {
    const TLinearArguments a = LinearArguments(CalcDate);
    return SumSineRows<TElpEccentricityTerm>(
        [&](TElpEccentricityTerm& row, std::int32_t k) { SolarEccentricityTerm(row, series, k); },
        [&](const TElpEccentricityTerm& row) {
            return row.iD * a.D + row.iLPrime * a.lPrime + row.iL * a.l + row.iF * a.F +
                   static_cast<double>(row.phase);
        });
}

// ---------------------------------------------------------------------------
// The Meeus truncation

void TMoonELP_Meeus::SetCalcDate(TDateTime date) {
    TMoonELP::SetCalcDate(date);
    EFactor = EccentricityFactor(CalcDate);
}

double TMoonELP_Meeus::TidalPerturbation(std::int32_t /*c*/) const { return 0.0; }
double TMoonELP_Meeus::MoonFigurePerturbation(std::int32_t /*c*/) const { return 0.0; }
double TMoonELP_Meeus::RelativisticPerturbation(std::int32_t /*c*/) const { return 0.0; }
double TMoonELP_Meeus::SolarEccentricityPerturbation(std::int32_t /*c*/) const { return 0.0; }

// Terms in the Sun's anomaly carry the eccentricity factor once per unit of
// its multiplier (Meeus, chapter 47).
void TMoonELP_Meeus::MainProblemTerm(TElpMainTerm& row, std::int32_t series,
                                     std::int32_t k) const {
    switch (series) {
        case 1: row = RowOf(ElpMainLongitudeTable, k); break;
        case 2: row = RowOf(ElpMainLatitudeTable, k); break;
        case 3: row = RowOf(ElpMainDistanceTable, k); break;
        default: row = TElpMainTerm{}; return;
    }
    ScaleByEccentricity(row, EFactor);
}

void TMoonELP_Meeus::EarthFigureTerm(TElpFigureTerm& row, std::int32_t series,
                                     std::int32_t k) const {
    if (series < 4 || series > 9) {
        row = TElpFigureTerm{};
        return;
    }
    row = RowOf(ElpFigureTables[series - 4], k);
}

void TMoonELP_Meeus::PlanetaryTerm(TElpPlanetaryTerm& row, std::int32_t series,
                                   std::int32_t k) const {
    if (series < 10 || series > 21) {
        row = TElpPlanetaryTerm{};
        return;
    }
    row = RowOf(ElpPlanetaryTables[series - 10], k);
}

void TMoonELP_Meeus::TidalTerm(TElpShortTerm& row, std::int32_t /*series*/,
                               std::int32_t /*k*/) const {
    row = TElpShortTerm{};
}

void TMoonELP_Meeus::MoonFigureTerm(TElpShortTerm& row, std::int32_t /*series*/,
                                    std::int32_t /*k*/) const {
    row = TElpShortTerm{};
}

void TMoonELP_Meeus::RelativisticTerm(TElpShortTerm& row, std::int32_t /*series*/,
                                      std::int32_t /*k*/) const {
    row = TElpShortTerm{};
}

void TMoonELP_Meeus::SolarEccentricityTerm(TElpEccentricityTerm& row, std::int32_t /*series*/,
                                           std::int32_t /*k*/) const {
    row = TElpEccentricityTerm{};
}

// The steps of CalcCoordinates(&CreateCoordinateCalc<TMoonELP_Meeus>, date)
// without the object: radius, longitude, latitude; TMoonELP_Meeus keeps the
// correction that changes nothing; the longitude reduced. The same values,
// without an allocation or a virtual call per row.
TVector3 MoonCoordinates(TDateTime date) {
    const TMeeusDirect meeus(date);
    TVector3 v;
    v.z = RadiusOf(meeus);
    v.x = LongitudeOf(meeus, ElpArgument(date, faMoonLongitude, 4));
    v.y = LatitudeOf(meeus);
    // ReduceBelow360, as CalcCoordinates: the longitude is promised below 360.
    v.x = ReduceBelow360(v.x);
    return v;
}

}  // namespace kelvaron
