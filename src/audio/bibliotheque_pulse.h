// The sound server's client library taken at its first use (a device list, a ringtone) rather than linked:
// the functions the program calls, found once in the library. Only its headers (types, constants) are
// compiled in.
#pragma once

#include <pulse/pulseaudio.h>

#include <expected>
#include <string>

namespace tarvenn::audio {

// Holds one pointer for each client-library function the program calls, so that calls go through
// this table and not through linked symbols. A member has the library's name without its "pa_"
// prefix, and decltype takes the exact signature from the header without creating a link
// dependency. charger_pulse builds a table from a named library, and fonctions_pulse keeps one for
// the whole program; both give the loader's text when that fails. ConnexionPulse copies the table
// and hands it on through pa() to the ringtone player and the device lists.
struct FonctionsPulse {
    decltype(&pa_threaded_mainloop_new) threaded_mainloop_new;
    decltype(&pa_threaded_mainloop_free) threaded_mainloop_free;
    decltype(&pa_threaded_mainloop_start) threaded_mainloop_start;
    decltype(&pa_threaded_mainloop_stop) threaded_mainloop_stop;
    // The library runs its callbacks on the loop thread with this lock held, so other threads take
    // it around their calls on a context, stream or operation of a running loop.
    decltype(&pa_threaded_mainloop_lock) threaded_mainloop_lock;
    decltype(&pa_threaded_mainloop_unlock) threaded_mainloop_unlock;
    // Gives up the lock while it sleeps and takes it back before returning, which lets the
    // callbacks run. Waking proves nothing by itself, so the caller tests its condition again in a
    // loop.
    decltype(&pa_threaded_mainloop_wait) threaded_mainloop_wait;
    decltype(&pa_threaded_mainloop_signal) threaded_mainloop_signal;
    decltype(&pa_threaded_mainloop_get_api) threaded_mainloop_get_api;
    decltype(&pa_context_new) context_new;
    decltype(&pa_context_unref) context_unref;
    decltype(&pa_context_connect) context_connect;
    decltype(&pa_context_disconnect) context_disconnect;
    decltype(&pa_context_errno) context_errno;
    decltype(&pa_context_get_state) context_get_state;
    decltype(&pa_context_set_state_callback) context_set_state_callback;
    // Takes an absolute time in microseconds on the clock of rtclock_now, not a delay.
    decltype(&pa_context_rttime_new) context_rttime_new;
    decltype(&pa_context_get_server_info) context_get_server_info;
    // The list calls run their callback once per entry, then once more with a non-zero end mark
    // and no entry.
    decltype(&pa_context_get_sink_info_list) context_get_sink_info_list;
    decltype(&pa_context_get_source_info_list) context_get_source_info_list;
    decltype(&pa_context_get_module_info_list) context_get_module_info_list;
    decltype(&pa_context_get_source_info_by_name) context_get_source_info_by_name;
    decltype(&pa_context_load_module) context_load_module;
    decltype(&pa_context_unload_module) context_unload_module;
    decltype(&pa_context_get_sink_input_info_list) context_get_sink_input_info_list;
    decltype(&pa_context_get_source_output_info_list) context_get_source_output_info_list;
    decltype(&pa_context_move_sink_input_by_name) context_move_sink_input_by_name;
    decltype(&pa_context_move_source_output_by_name) context_move_source_output_by_name;
    decltype(&pa_context_set_sink_input_mute) context_set_sink_input_mute;
    decltype(&pa_context_set_source_mute_by_index) context_set_source_mute_by_index;
    decltype(&pa_context_set_sink_mute_by_index) context_set_sink_mute_by_index;
    decltype(&pa_context_set_source_output_mute) context_set_source_output_mute;
    decltype(&pa_context_get_sink_info_by_index) context_get_sink_info_by_index;
    decltype(&pa_context_suspend_sink_by_index) context_suspend_sink_by_index;
    decltype(&pa_context_get_source_info_by_index) context_get_source_info_by_index;
    decltype(&pa_context_get_sink_input_info) context_get_sink_input_info;
    decltype(&pa_context_get_source_output_info) context_get_source_output_info;
    decltype(&pa_context_set_subscribe_callback) context_set_subscribe_callback;
    decltype(&pa_context_subscribe) context_subscribe;
    decltype(&pa_operation_cancel) operation_cancel;
    decltype(&pa_operation_get_state) operation_get_state;
    decltype(&pa_operation_set_state_callback) operation_set_state_callback;
    // Drops the caller's reference; each operation a request returns needs this once, even after a
    // cancel.
    decltype(&pa_operation_unref) operation_unref;
    decltype(&pa_rtclock_now) rtclock_now;
    decltype(&pa_sample_spec_valid) sample_spec_valid;
    decltype(&pa_stream_new) stream_new;
    decltype(&pa_stream_unref) stream_unref;
    decltype(&pa_stream_connect_playback) stream_connect_playback;
    decltype(&pa_stream_disconnect) stream_disconnect;
    decltype(&pa_stream_get_state) stream_get_state;
    decltype(&pa_stream_set_state_callback) stream_set_state_callback;
    decltype(&pa_stream_set_write_callback) stream_set_write_callback;
    // Returns the size_t value of -1 on error, so test for it before using the result as a byte
    // count.
    decltype(&pa_stream_writable_size) stream_writable_size;
    decltype(&pa_stream_write) stream_write;
    decltype(&pa_stream_connect_record) stream_connect_record;
    decltype(&pa_stream_set_read_callback) stream_set_read_callback;
    decltype(&pa_stream_peek) stream_peek;
    decltype(&pa_stream_drop) stream_drop;
};

// The program's client library, loaded once by whichever thread asks first; the same answer after. The error
// is the loader's text.
const std::expected<FonctionsPulse, std::string>& fonctions_pulse();

// The client library loaded from `bibliotheque` (a run-time name or a path), anew at each call.
std::expected<FonctionsPulse, std::string> charger_pulse(const char* bibliotheque);

}  // namespace tarvenn::audio
