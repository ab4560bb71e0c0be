# The part of the connector that does not need SketchUp: finding Kavelo
# through hub.json, the link's three requests, and carrying out the capture
# requests with whatever host draws the pictures.
require 'json'
require 'net/http'
require 'uri'

module Kavelo
  module Connector
    APP = 'sketchup'.freeze
    VERSION = '2.0.1'.freeze
    # Kavelo counts a connector as live for 5 s after each hello.
    HELLO_INTERVAL = 2.0
    REQUEST_TIMEOUT = 5
    MAX_SIDE = 16_384

    # Kavelo couldn't be reached (or its answer couldn't be read).
    class LinkError < StandardError; end

    # Kavelo answered and refused the request; reason is its own word.
    class LinkRefused < LinkError
      attr_reader :status, :reason

      def initialize(status, reason)
        super("HTTP #{status}: #{reason}")
        @status = status
        @reason = reason
      end
    end

    DEFAULT_FRAME = { 'aspect' => '16:9', 'width' => 2048, 'height' => 1152, 'hideGrid' => true }.freeze

    # hub.json in Kavelo's data folder: the roaming application-data folder
    # on Windows, the configuration folder elsewhere.
    def self.hub_path
      base =
        if Gem.win_platform?
          ENV['APPDATA'] || File.join(Dir.home, 'AppData', 'Roaming')
        else
          # A relative value is ignored, as Kavelo does.
          env = ENV['XDG_CONFIG_HOME'].to_s
          env.start_with?('/') ? env : File.join(Dir.home, '.config')
        end
      File.join(base, 'Kavelo', 'hub.json')
    end

    # The running program's port and token, or nil.
    def self.read_hub(path = hub_path)
      hub = JSON.parse(File.binread(path).force_encoding('UTF-8'))
      port = hub['port']
      token = hub['token']
      return nil unless port.is_a?(Integer) && port.between?(1, 65_535)
      return nil unless token.is_a?(String) && !token.empty?
      [port, token]
    rescue StandardError
      nil
    end

    # One link: requests go to the loopback address only, never via a proxy.
    class Link
      def initialize(port, token)
        @port = port
        @token = token
      end

      def post(path, body, query = nil, content_type = 'application/octet-stream')
        target = path.dup
        target << '?' << URI.encode_www_form(query) if query && !query.empty?
        http = Net::HTTP.new('127.0.0.1', @port, nil)
        http.open_timeout = REQUEST_TIMEOUT
        http.read_timeout = REQUEST_TIMEOUT
        request = Net::HTTP::Post.new(target)
        request['X-Kavelo-Token'] = @token
        request['Content-Type'] = content_type
        request.body = body
        response = http.start { |h| h.request(request) }
        raise LinkRefused.new(response.code.to_i, refusal_reason(response)) unless response.code == '200'
        JSON.parse(response.body.to_s.empty? ? 'null' : response.body)
      rescue LinkError
        raise
      rescue StandardError => e
        raise LinkError, e.message
      end

      # The link's {"error": ...} text of a refused request, else the status.
      def refusal_reason(response)
        reason = JSON.parse(response.body.to_s)['error']
        reason.is_a?(String) && !reason.strip.empty? ? reason.strip : "HTTP #{response.code}"
      rescue StandardError
        "HTTP #{response.code}"
      end

      def hello(pid:, host_version:, document:, view:)
        body = { 'app' => APP, 'pid' => pid, 'version' => VERSION, 'hostVersion' => host_version,
                 'document' => document, 'view' => view }
        post('/v1/hello', JSON.generate(body), nil, 'application/json')
      end

      def upload(image, pid:, view:, document:, job: nil, last: true)
        query = [['app', APP], ['pid', pid.to_s]]
        query << ['view', view] if view && !view.empty?
        query << ['doc', document] if document && !document.empty?
        query << ['job', job] if job
        query << ['last', last ? '1' : '0']
        post('/v1/capture', image, query, 'image/png')
      end

      def fail(job, reason)
        post('/v1/fail', reason.encode('UTF-8'), [['job', job]], 'text/plain; charset=utf-8')
      end
    end

    def self.frame_size(spec)
      width = Integer(spec['width'])
      height = Integer(spec['height'])
      return nil unless width.between?(1, MAX_SIDE) && height.between?(1, MAX_SIDE)
      [width, height]
    rescue StandardError
      nil
    end

    # Says hello and carries out the jobs of the reply. The host answers
    # pid, host_version, document, view, capture(width, height, hide_grid)
    # (PNG bytes) and saved_views(width, height, hide_grid) (a list of
    # [name, PNG bytes], drawn lazily through each_saved_view when offered).
    # Answers the frame description of the reply, or nil.
    def self.hello_and_work(link, host)
      reply = link.hello(pid: host.pid, host_version: host.host_version,
                         document: host.document, view: host.view)
      return nil unless reply.is_a?(Hash)
      (reply['jobs'] || []).each { |job| run_job(link, host, job) }
      reply['frame'].is_a?(Hash) ? reply['frame'] : nil
    end

    def self.refused_text(error, view = nil)
      return "Kavelo refused the picture of \u201c#{view}\u201d: #{error.reason}." if view && !view.empty?

      "Kavelo refused the picture: #{error.reason}."
    end

    # Uploads one picture of a job. A refused or failed upload ends the job at
    # once with its reason, rather than leaving Kavelo to wait it out; answers
    # false then. Raises LinkError only when even the report can't get through.
    def self.send_picture(link, host, id, image, view, last)
      link.upload(image, pid: host.pid, view: view, document: host.document, job: id, last: last)
      true
    rescue LinkRefused => e
      link.fail(id, refused_text(e, view))
      false
    rescue LinkError => e
      link.fail(id, "Couldn't send the picture to Kavelo: #{e.message}")
      false
    end

    def self.run_job(link, host, job)
      id = job.is_a?(Hash) ? job['id'] : nil
      return unless id.is_a?(String) && !id.empty?

      size = frame_size(job)
      return link.fail(id, 'The capture request had no usable frame size.') unless size

      hide_grid = job.fetch('hideGrid', true) ? true : false
      case job['kind']
      when 'capture'
        image = host.capture(size[0], size[1], hide_grid)
        send_picture(link, host, id, image, host.view, true)
      when 'views'
        names = host.saved_view_names
        return link.fail(id, 'This SketchUp model has no scenes to send as saved views.') if names.empty?

        names.each_with_index do |name, i|
          image = host.saved_view(name, size[0], size[1], hide_grid)
          break unless send_picture(link, host, id, image, name, i == names.length - 1)
        end
      else
        link.fail(id, "This connector doesn't know the request \u201c#{job['kind']}\u201d.")
      end
    rescue LinkError
      raise
    rescue StandardError => e
      link.fail(id, "SketchUp couldn't capture the view: #{e.message}")
    end

    # Sends the current view without a request (Extensions › Kavelo); tells
    # the user through host.tell what went wrong, if anything did.
    def self.send_current_view(host, hub, frame)
      return host.tell("Kavelo isn't running.") unless hub

      size = frame_size(frame) || [DEFAULT_FRAME['width'], DEFAULT_FRAME['height']]
      begin
        image = host.capture(size[0], size[1], frame.fetch('hideGrid', true) ? true : false)
      rescue StandardError => e
        return host.tell("SketchUp couldn't capture the view: #{e.message}")
      end
      begin
        Link.new(*hub).upload(image, pid: host.pid, view: host.view, document: host.document)
      rescue LinkRefused => e
        host.tell(refused_text(e))
      rescue LinkError => e
        host.tell("Couldn't reach Kavelo: #{e.message}")
      end
      nil
    end
  end
end
