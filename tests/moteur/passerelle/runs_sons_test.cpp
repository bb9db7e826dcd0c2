// The gateway runs sharing a sound server: which run a module belongs to, which modules ended runs left, and
// the names a new run takes (the same from one run to the next, others while a run still alive holds them).
#include <gtest/gtest.h>

#include "moteur/passerelle/runs_sons.h"

namespace tarvenn::moteur::passerelle {
namespace {

TEST(RunsSons, LeRunDUnModuleSeLitDeSaMarqueOuDUnNomDesRunsPrecedents) {
    struct Cas {
        std::string argument;
        std::optional<pid_t> run;
    };
    const Cas cas[] = {
        {"sink_name=tarvenn_moteur_1_out sink_properties=\"state.restore-props=false " + marque_run(4321) +
             "\"",
         4321},
        {"source=tarvenn_moteur_r2_1_out.monitor sink=tarvenn_moteur_r2_2_in latency_msec=20 "
         "sink_input_properties=\"" +
             marque_run(77) + "\"",
         77},
        // Runs that named their modules by their process id.
        {"sink_name=tarvenn_moteur_4321_1_out master=hp", 4321},
        // Today's names alone say nothing of their run.
        {"sink_name=tarvenn_moteur_1_out master=hp", std::nullopt},
        {"sink_name=hp", std::nullopt},
        {"sink_name=tarvenn_moteur_", std::nullopt},
    };
    for (const auto& c : cas)
        EXPECT_EQ(run_de(c.argument), c.run) << c.argument;
}

TEST(RunsSons, LesModulesDesRunsFinisSontRetiresDansLOrdreInverse) {
    const std::vector<ModuleServeur> modules = {
        {1, "sink_name=tarvenn_moteur_1_in sink_properties=" + marque_run(10)},
        {2, "sink_name=tarvenn_moteur_r2_1_in sink_properties=" + marque_run(20)},
        {3, "sink_name=hp"},
        {4, "source=tarvenn_moteur_r2_1_in.monitor sink_input_properties=" + marque_run(20)},
        {5, "sink_name=tarvenn_moteur_7777_1_out"},
    };
    const auto orphelins = modules_orphelins(modules, [](pid_t pid) { return pid == 10; });
    EXPECT_EQ(orphelins, (std::vector<uint32_t>{5, 4, 2}));
    EXPECT_TRUE(modules_orphelins(modules, [](pid_t) { return true; }).empty());
}

TEST(RunsSons, UnNouveauRunPrendLesPremiersNomsQuAucunModuleNUtilise) {
    struct Cas {
        std::vector<std::string> arguments;
        int attendu;
    };
    const Cas cas[] = {
        {{}, 1},
        {{"sink_name=hp", "sink_name=tarvenn_moteur_r2_1_out"}, 1},
        {{"sink_name=tarvenn_moteur_1_out"}, 2},
        {{"source=micro sink=tarvenn_moteur_3_in"}, 2},
        {{"sink_name=tarvenn_moteur_4321_1_out"}, 2},
        {{"sink_name=tarvenn_moteur_1_out", "sink_name=tarvenn_moteur_r2_1_in"}, 3},
    };
    for (const auto& c : cas) {
        std::vector<ModuleServeur> modules;
        for (const auto& a : c.arguments)
            modules.push_back({static_cast<uint32_t>(modules.size()), a});
        EXPECT_EQ(noms_libres(modules), c.attendu) << ::testing::PrintToString(c.arguments);
    }
    EXPECT_EQ(prefixe_noms(1), "tarvenn_moteur_");
    EXPECT_EQ(prefixe_noms(2), "tarvenn_moteur_r2_");
}

}  // namespace
}  // namespace tarvenn::moteur::passerelle
