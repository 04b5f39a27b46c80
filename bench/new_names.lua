-- wrk script: every request asks for a picture whose name has not been asked
-- for before (two or three ideographs and a number unique to the wrk thread
-- and request), over all four designs, so the service draws every one.
local syllables = {"%E5%BC%A0", "%E4%B8%89", "%E6%9D%8E", "%E5%9B%9B", "%E7%8E%8B", "%E4%BA%94",
                   "%E8%B5%B5", "%E5%85%AD", "%E6%AC%A7", "%E9%98%B3", "%E5%A8%9C", "%E5%BF%83",
                   "%E7%BE%8E", "%E4%B8%BD", "%E6%98%8E", "%E5%8D%8E"}
-- BIAOBAI_PICTURE_SCALE=2 asks for the pictures at scale 2.
local scale = os.getenv("BIAOBAI_PICTURE_SCALE") == "2" and "&scale=2" or ""
local threads = {}
local counter = 0

function setup(thread)
  thread:set("thread_id", #threads)
  table.insert(threads, thread)
end

function init(args)
  counter = 0
end

function request()
  counter = counter + 1
  local name = ""
  for k = 0, 1 + counter % 2 do
    name = name .. syllables[1 + (counter * 7 + k * 5) % #syllables]
  end
  name = name .. thread_id .. "x" .. counter
  return wrk.format("GET", "/zb/hf/toutu.php?id=" .. (1 + counter % 4) .. "&name=" .. name .. scale)
end

function done(summary, latency, requests)
  io.write(string.format("pictures/s %.0f  non-2xx %d  p50 %.2f ms  p99 %.2f ms\n",
    summary.requests / (summary.duration / 1e6), summary.errors.status,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
