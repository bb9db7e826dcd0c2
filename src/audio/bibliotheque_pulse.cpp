/*
 * Binds PulseAudio client functions by name into a FonctionsPulse record, through which callers
 * reach the library. charger_pulse does the work for whichever library it is given and reports
 * failure as text. fonctions_pulse wraps it for ordinary use: the first call loads the library
 * named by TARVENN_BIBLIOTHEQUE_PULSE, and later calls get the same stored result, whether a table
 * or an error.
 */
#include "audio/bibliotheque_pulse.h"

#include "commun/bibliotheque_chargee.h"

namespace tarvenn::audio {

// Keeps no state of its own: each call asks for a load of the named library and hands the caller a
// separate result, unlike the shared one of fonctions_pulse.
std::expected<FonctionsPulse, std::string> charger_pulse(const char* bibliotheque) {
    // The shared template is given the record type and this callback, which only lists the pairs
    // to bind. The callback captures nothing, so the list is the same for every library name.
    return commun::charger_bibliotheque<FonctionsPulse>(
        bibliotheque, [](FonctionsPulse& f, commun::Liaison& l) {
            // Each line ties a member to the exported C symbol, whose name is the member's with
            // `pa_` in front. The symbol is a plain string, so the compiler cannot notice a
            // misspelling or a member paired with the wrong function; both surface only at run
            // time. A new function needs its member in FonctionsPulse and its line here.
            l(f.threaded_mainloop_new, "pa_threaded_mainloop_new");
            l(f.threaded_mainloop_free, "pa_threaded_mainloop_free");
            l(f.threaded_mainloop_start, "pa_threaded_mainloop_start");
            l(f.threaded_mainloop_stop, "pa_threaded_mainloop_stop");
            l(f.threaded_mainloop_lock, "pa_threaded_mainloop_lock");
            l(f.threaded_mainloop_unlock, "pa_threaded_mainloop_unlock");
            l(f.threaded_mainloop_wait, "pa_threaded_mainloop_wait");
            l(f.threaded_mainloop_signal, "pa_threaded_mainloop_signal");
            l(f.threaded_mainloop_get_api, "pa_threaded_mainloop_get_api");
            l(f.context_new, "pa_context_new");
            l(f.context_unref, "pa_context_unref");
            l(f.context_connect, "pa_context_connect");
            l(f.context_disconnect, "pa_context_disconnect");
            l(f.context_errno, "pa_context_errno");
            l(f.context_get_state, "pa_context_get_state");
            l(f.context_set_state_callback, "pa_context_set_state_callback");
            l(f.context_rttime_new, "pa_context_rttime_new");
            l(f.context_get_server_info, "pa_context_get_server_info");
            l(f.context_get_sink_info_list, "pa_context_get_sink_info_list");
            l(f.context_get_source_info_list, "pa_context_get_source_info_list");
            l(f.context_get_module_info_list, "pa_context_get_module_info_list");
            l(f.context_get_source_info_by_name, "pa_context_get_source_info_by_name");
            l(f.context_load_module, "pa_context_load_module");
            l(f.context_unload_module, "pa_context_unload_module");
            l(f.context_get_sink_input_info_list, "pa_context_get_sink_input_info_list");
            l(f.context_get_source_output_info_list, "pa_context_get_source_output_info_list");
            l(f.context_move_sink_input_by_name, "pa_context_move_sink_input_by_name");
            l(f.context_move_source_output_by_name, "pa_context_move_source_output_by_name");
            l(f.context_set_sink_input_mute, "pa_context_set_sink_input_mute");
            l(f.context_set_source_mute_by_index, "pa_context_set_source_mute_by_index");
            l(f.context_set_sink_mute_by_index, "pa_context_set_sink_mute_by_index");
            l(f.context_set_source_output_mute, "pa_context_set_source_output_mute");
            l(f.context_get_sink_info_by_index, "pa_context_get_sink_info_by_index");
            l(f.context_suspend_sink_by_index, "pa_context_suspend_sink_by_index");
            l(f.context_get_source_info_by_index, "pa_context_get_source_info_by_index");
            l(f.context_get_sink_input_info, "pa_context_get_sink_input_info");
            l(f.context_get_source_output_info, "pa_context_get_source_output_info");
            l(f.context_set_subscribe_callback, "pa_context_set_subscribe_callback");
            l(f.context_subscribe, "pa_context_subscribe");
            l(f.operation_cancel, "pa_operation_cancel");
            l(f.operation_get_state, "pa_operation_get_state");
            l(f.operation_set_state_callback, "pa_operation_set_state_callback");
            l(f.operation_unref, "pa_operation_unref");
            l(f.rtclock_now, "pa_rtclock_now");
            l(f.sample_spec_valid, "pa_sample_spec_valid");
            l(f.stream_new, "pa_stream_new");
            l(f.stream_unref, "pa_stream_unref");
            l(f.stream_connect_playback, "pa_stream_connect_playback");
            l(f.stream_disconnect, "pa_stream_disconnect");
            l(f.stream_get_state, "pa_stream_get_state");
            l(f.stream_set_state_callback, "pa_stream_set_state_callback");
            l(f.stream_set_write_callback, "pa_stream_set_write_callback");
            l(f.stream_writable_size, "pa_stream_writable_size");
            l(f.stream_write, "pa_stream_write");
            l(f.stream_connect_record, "pa_stream_connect_record");
            l(f.stream_set_read_callback, "pa_stream_set_read_callback");
            l(f.stream_peek, "pa_stream_peek");
            l(f.stream_drop, "pa_stream_drop");
        });
}

// Returns a reference to the one shared result, so callers need not copy the table. They must test
// that it holds a value before using a function, as it may hold the error text instead.
const std::expected<FonctionsPulse, std::string>& fonctions_pulse() {
    // Initialisation of a local static runs once even when several threads arrive together; the
    // others wait for the first. A failure returned by the load is kept as well, so a library
    // installed later is not picked up until the program restarts.
    static const auto fonctions = charger_pulse(TARVENN_BIBLIOTHEQUE_PULSE);
    return fonctions;
}

}  // namespace tarvenn::audio
