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

// Sum of amplitude x sin(argument) over the rows that readRow(row, k) gives
// for k = 0, 1, ..., up to the first row of amplitude 0 (the end mark).
template <class TRow, class TReadRow, class TArgument>
double SumSineRows(TReadRow readRow, TArgument argumentOf) {
    double sum = 0.0;
    TRow row{};
    for (std::int32_t k = 0;; ++k) {
        readRow(row, k);
        if (row.amplitude == 0.0) break;
        sum += row.amplitude * SinDeg(argumentOf(row));
    }
    return sum;
}

// The two planetary tables differ only in which eleven arguments their
// multipliers apply to.
double SumPlanetaryRows(const TMoonELP& elp, std::int32_t series, const double (&x)[11]) {
    return SumSineRows<TElpPlanetaryTerm>(
        [&](TElpPlanetaryTerm& row, std::int32_t k) { elp.PlanetaryTerm(row, series, k); },
        [&](const TElpPlanetaryTerm& row) {
            double argument = 0.0;
            for (int j = 0; j < 11; ++j) argument += row.i[j] * x[j];
            return argument + row.phase;
        });
}

}  // namespace

// ---------------------------------------------------------------------------
// Coordinates

double TMoonELP::CalcLongitude() {
    const double LPrime = ElpArgument(CalcDate, faMoonLongitude, 4);
    return MainProblem(mcLongitude) / 3600.0 + LPrime +
           EarthFigurePerturbation(mcLongitude) / 3600.0 +
           PlanetaryPerturbation(mcLongitude) / 3600.0 +
           TidalPerturbation(mcLongitude) / 3600.0 +
           MoonFigurePerturbation(mcLongitude) / 3600.0 +
           RelativisticPerturbation(mcLongitude) / 3600.0 +
           SolarEccentricityPerturbation(mcLongitude) / 3600.0;
}

double TMoonELP::CalcLatitude() {
    return MainProblem(mcLatitude) / 3600.0 + EarthFigurePerturbation(mcLatitude) / 3600.0 +
           PlanetaryPerturbation(mcLatitude) / 3600.0 +
           TidalPerturbation(mcLatitude) / 3600.0 +
           MoonFigurePerturbation(mcLatitude) / 3600.0 +
           RelativisticPerturbation(mcLatitude) / 3600.0 +
           SolarEccentricityPerturbation(mcLatitude) / 3600.0;
}

double TMoonELP::CalcRadius() {
    return MainProblem(mcDistance) + EarthFigurePerturbation(mcDistance) +
           PlanetaryPerturbation(mcDistance) + TidalPerturbation(mcDistance) +
           MoonFigurePerturbation(mcDistance) + RelativisticPerturbation(mcDistance) +
           SolarEccentricityPerturbation(mcDistance);
}

// ---------------------------------------------------------------------------
// Groups

double TMoonELP::MainProblem(std::int32_t c) const {
    if (!IsCoordinate(c)) return 0.0;
    return SumMainSeries(1 + c);
}

double TMoonELP::EarthFigurePerturbation(std::int32_t c) const {
    if (!IsCoordinate(c)) return 0.0;
    const double T = CenturiesSinceJ2000(CalcDate);
    return SumFigureSeries(7 + c) * T + SumFigureSeries(4 + c);
}

double TMoonELP::PlanetaryPerturbation(std::int32_t c) const {
    if (!IsCoordinate(c)) return 0.0;
    const double T = CenturiesSinceJ2000(CalcDate);
    return SumPlanetarySeries1(13 + c) * T + SumPlanetarySeries1(10 + c) +
           SumPlanetarySeries2(16 + c) + SumPlanetarySeries2(19 + c) * T;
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
    const double T = CenturiesSinceJ2000(CalcDate);
    return Normalize360(PlanetLongitudes[i][0] + PlanetLongitudes[i][1] * T);
}

// ---------------------------------------------------------------------------
// Series evaluators. A row of amplitude 0 adds nothing and ends the series,
// so it is not evaluated.

double TMoonELP::SumMainSeries(std::int32_t series) const {
    const double D = ElpArgument(CalcDate, faElongation, 4);
    const double lPrime = ElpArgument(CalcDate, faSunAnomaly, 4);
    const double l = ElpArgument(CalcDate, faMoonAnomaly, 4);
    const double F = ElpArgument(CalcDate, faArgLatitude, 4);
    const bool cosine = series == 3;
    // Rows are read in order in blocks; a block's arguments are reduced
    // before its trigonometric calls so that the divisions overlap. Each
    // term is still SinDeg/CosDeg of the same argument, added in row order.
    constexpr int BlockRows = 16;
    double sum = 0.0;
    TElpMainTerm row{};
    std::int32_t k = 0;
    bool ended = false;
    while (!ended) {
        double amplitude[BlockRows];
        double radians[BlockRows];
        int n = 0;
        for (; n < BlockRows; ++n) {
            MainProblemTerm(row, series, k++);
            if (row.amplitude == 0.0) {
                ended = true;
                break;
            }
            const double argument = row.iD * D + row.iLPrime * lPrime + row.iL * l + row.iF * F;
            amplitude[n] = row.amplitude;
            radians[n] = DegToRadians(Normalize360(argument));
        }
        if (cosine) {
            for (int i = 0; i < n; ++i) sum += amplitude[i] * std::cos(radians[i]);
        } else {
            for (int i = 0; i < n; ++i) sum += amplitude[i] * std::sin(radians[i]);
        }
    }
    return sum;
}

double TMoonELP::SumFigureSeries(std::int32_t series) const {
    const TLinearArguments a = LinearArguments(CalcDate);
    const double zeta = a.LPrime + PrecessionPerCentury * a.T;
    return SumSineRows<TElpFigureTerm>(
        [&](TElpFigureTerm& row, std::int32_t k) { EarthFigureTerm(row, series, k); },
        [&](const TElpFigureTerm& row) {
            return row.iZeta * zeta + row.iD * a.D + row.iLPrime * a.lPrime + row.iL * a.l +
                   row.iF * a.F + row.phase;
        });
}

double TMoonELP::SumPlanetarySeries1(std::int32_t series) const {
    const TLinearArguments a = LinearArguments(CalcDate);
    const double earth = a.LPrime - a.D - 180.0;
    const double x[11] = {PlanetMeanLongitude(0), PlanetMeanLongitude(1), earth,
                          PlanetMeanLongitude(2), PlanetMeanLongitude(3), PlanetMeanLongitude(4),
                          PlanetMeanLongitude(5), PlanetMeanLongitude(6), a.D, a.l, a.F};
    return SumPlanetaryRows(*this, series, x);
}

double TMoonELP::SumPlanetarySeries2(std::int32_t series) const {
    const TLinearArguments a = LinearArguments(CalcDate);
    const double earth = a.LPrime - a.D - 180.0;
    const double x[11] = {PlanetMeanLongitude(0), PlanetMeanLongitude(1), earth,
                          PlanetMeanLongitude(2), PlanetMeanLongitude(3), PlanetMeanLongitude(4),
                          PlanetMeanLongitude(5), a.D, a.lPrime, a.l, a.F};
    return SumPlanetaryRows(*this, series, x);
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
    switch (std::abs(row.iLPrime)) {
        case 1: row.amplitude *= EFactor; break;
        case 2: row.amplitude *= EFactor * EFactor; break;
        default: break;
    }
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

TVector3 MoonCoordinates(TDateTime date) {
    return CalcCoordinates(&CreateCoordinateCalc<TMoonELP_Meeus>, date);
}

}  // namespace kelvaron
