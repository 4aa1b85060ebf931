ardour {
    ["type"]    = "dsp",
    name        = "Korvel Test Capture",
    category    = "Utility",
    license     = "MIT",
    author      = "Korvel",
    description = [[Passes stereo audio through and, while its Record switch is on, keeps up to four seconds of it in shared memory for a session script to read]]
}

function dsp_ioconfig ()
    return { { audio_in = 2, audio_out = 2 } }
end

function dsp_params ()
    return { { ["type"] = "input", name = "Record", min = 0, max = 1, default = 0, toggled = true } }
end

-- Shared memory: int 0 is the number of frames kept, then the left and the right channel.
function dsp_init (rate)
    capacity = 4 * rate
    self:shmem ():allocate (1 + 2 * capacity)
    self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
    local shmem = self:shmem ()
    local record = CtrlPorts:array ()[1] > 0
    local kept = shmem:atomic_get_int (0)
    if not record then
        kept = 0
    else
        local n = math.min (n_samples, capacity - kept)
        if n > 0 then
            for c = 1, 2 do
                ARDOUR.DSP.copy_vector (shmem:to_float (1 + (c - 1) * capacity + kept), ins[c], n)
            end
            kept = kept + n
        end
    end
    shmem:atomic_set_int (0, kept)
    for c = 1, 2 do
        if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
    end
end
