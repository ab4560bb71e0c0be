# Runs the SketchUp connector's host-independent part against the real link,
# with a stand-in for SketchUp that draws flat PNG pictures. Saved views
# (scenes) come from KAVELO_TEST_VIEWS ("Front,Back"; empty: none). Says hello
# until it is stopped or KAVELO_TEST_SECONDS (default 60) have passed; with
# KAVELO_TEST_UPLOAD_FIRST=1 it first sends one picture without a job.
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
  def initialize(views)
    @views = views
  end

  def pid = Process.pid
  def host_version = '24.0.1'
  def document = 'Test house'
  def view = 'Scene 1'
  def saved_view_names = @views
  def capture(width, height, _hide_grid) = flat_png(width, height, [200, 80, 40])
  def saved_view(_name, width, height, _hide_grid) = flat_png(width, height, [40, 80, 200])
end

views = ENV.fetch('KAVELO_TEST_VIEWS', '').split(',')
host = FakeSketchUp.new(views)
deadline = Time.now + Float(ENV.fetch('KAVELO_TEST_SECONDS', '60'))
upload_first = ENV['KAVELO_TEST_UPLOAD_FIRST'] == '1'
$stdout.sync = true
while Time.now < deadline
  hub = Kavelo::Connector.read_hub
  if hub
    begin
      if upload_first # a capture started inside the program
        Kavelo::Connector::Link.new(*hub).upload(host.capture(640, 360, true), pid: host.pid, view: host.view,
                                                                                 document: host.document)
        upload_first = false
      end
      Kavelo::Connector.hello_and_work(Kavelo::Connector::Link.new(*hub), host)
    rescue Kavelo::Connector::LinkError => e
      warn "link: #{e.message}"
    end
  end
  sleep 0.3
end
