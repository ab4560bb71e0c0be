# Runs the SketchUp connector's host-independent part against the real link,
# with a stand-in for SketchUp that draws flat PNG pictures. Saved views
# (scenes) come from KAVELO_TEST_VIEWS ("Front,Back"; empty: none);
# KAVELO_TEST_EMPTY_VIEW names a scene whose picture comes out empty. Says
# hello until it is stopped or KAVELO_TEST_SECONDS (default 60) have passed;
# with KAVELO_TEST_UPLOAD_FIRST=1 it first sends one picture without a job.
# With KAVELO_TEST_MANUAL=1 it instead tries three captures without a job
# that go wrong (a picture Kavelo can't read, a drawing that fails, a Kavelo
# that can't be reached), prints what the user is told as JSON lines
# {"message": ...} and ends.
require 'json'
require 'socket'
require 'zlib'
require_relative '../../connectors/sketchup/kavelo_connector/link'

# A PNG of one colour, RGB, 8 bits.
def flat_png(width, height, rgb)
  chunk = lambda do |type, data|
    [data.bytesize].pack('N') + type + data + [Zlib.crc32(type + data)].pack('N')
  end
  row = "\x00".b + (rgb.pack('C3') * width)
  "\x89PNG\r\n\x1a\n".b +
    chunk.call('IHDR', [width, height, 8, 2, 0, 0, 0].pack('NNCCCCC')) +
    chunk.call('IDAT', Zlib::Deflate.deflate(row * height)) +
    chunk.call('IEND', ''.b)
end

class FakeSketchUp
  attr_accessor :drawing

  def initialize(views, empty_view)
    @views = views
    @empty_view = empty_view
    @drawing = :png
  end

  def pid = Process.pid
  def host_version = '24.0.1'
  def document = 'Test house'
  def view = 'Scene 1'
  def saved_view_names = @views

  def capture(width, height, _hide_grid)
    raise 'the view could not be drawn' if @drawing == :fails
    return 'not a picture at all'.b if @drawing == :garbage

    flat_png(width, height, [200, 80, 40])
  end

  def saved_view(name, width, height, _hide_grid)
    name == @empty_view ? ''.b : flat_png(width, height, [40, 80, 200])
  end

  def tell(text)
    puts JSON.generate('message' => text)
  end
end

def closed_port
  server = TCPServer.new('127.0.0.1', 0)
  port = server.addr[1]
  server.close
  port
end

views = ENV.fetch('KAVELO_TEST_VIEWS', '').split(',')
host = FakeSketchUp.new(views, ENV['KAVELO_TEST_EMPTY_VIEW'])
frame = Kavelo::Connector::DEFAULT_FRAME
$stdout.sync = true
if ENV['KAVELO_TEST_MANUAL'] == '1'
  hub = nil
  hub = Kavelo::Connector.read_hub || (sleep(0.1) && nil) until hub
  [[:garbage, hub], [:fails, hub], [:png, [closed_port, hub[1]]]].each do |drawing, where|
    host.drawing = drawing
    Kavelo::Connector.send_current_view(host, where, frame)
  end
  exit 0
end
deadline = Time.now + Float(ENV.fetch('KAVELO_TEST_SECONDS', '60'))
upload_first = ENV['KAVELO_TEST_UPLOAD_FIRST'] == '1'
while Time.now < deadline
  hub = Kavelo::Connector.read_hub
  if hub
    begin
      if upload_first # a capture started inside the program
        Kavelo::Connector.send_current_view(host, hub, frame)
        upload_first = false
      end
      Kavelo::Connector.hello_and_work(Kavelo::Connector::Link.new(*hub), host)
    rescue Kavelo::Connector::LinkError => e
      warn "link: #{e.message}"
    end
  end
  sleep 0.3
end
