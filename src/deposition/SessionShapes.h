// Shapes in which the session keeps uploaded NMR-STAR data for its forms: shared by the rules
// that make them after an upload and by the archive converter that gives the data back in
// NMR-STAR's own shape.
#pragma once

#include <string>

// The spectrometers: an NMR-STAR entry holds each as a save frame of its own category, the
// forms as a row of one list, and the archive writes each row of the list as a frame of that
// category.
inline constexpr const char* kSpectrometerCategory = "NMR_spectrometer";
inline constexpr const char* kSpectrometerList = "NMR_spectrometer_view";

// The columns of an uploaded spectrometer (NMR_spectrometer, one save frame each) and the
// columns of the forms' spectrometer list (NMR_spectrometer_view rows) that receive them.
struct SpectrometerColumn {
    const char* source;
    const char* target;
};
inline constexpr SpectrometerColumn kSpectrometerColumns[] = {
    {"ID", "ID"},
    {"Sf_framecode", "Name"},
    {"Manufacturer", "Manufacturer"},
    {"Model", "Model"},
    {"Field_strength", "Field_strength"},
    {"Serial_number", "Serial_number"},
    {"Details", "Details"},
};

// The text by which the forms name an experiment where an item refers to one by its name
// (Chem_shift_experiment.Experiment_name): its name, sample and sample conditions.
inline std::string experiment_reference(const std::string& name, const std::string& sample,
                                        const std::string& conditions) {
    return name + "; " + sample + "; " + conditions;
}
