ardour {
    ["type"]    = "dsp",
    name        = "Korvel Test Note",
    category    = "Utility",
    license     = "MIT",
    author      = "Korvel",
    description = [[Plays one note (36, velocity 100, a tenth of a second long) each time its Play switch turns on; passes other MIDI through]]
}

function dsp_ioconfig ()
    return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_params ()
    return { { ["type"] = "input", name = "Play", min = 0, max = 1, default = 0, toggled = true } }
end

function dsp_init (rate)
    note_length = math.floor (rate / 10)
    playing = false
    off_in = -1
end

function dsp_run (_, _, n_samples)
    local count = 0
    local function send (time, data)
        count = count + 1
        midiout[count] = { time = time, data = data }
    end
    for _, event in pairs (midiin) do send (event["time"], event["data"]) end

    local play = CtrlPorts:array ()[1] > 0
    if play and not playing then
        send (1, { 0x90, 36, 100 })
        off_in = note_length
    end
    playing = play
    if off_in >= 0 then
        if off_in < n_samples then
            send (off_in + 1, { 0x80, 36, 0 })
            off_in = -1
        else
            off_in = off_in - n_samples
        end
    end
end
